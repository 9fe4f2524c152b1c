/*
 * Edits the speakers of the open transcript. It offers a merge preview, chosen with a stepper and
 * confirmed into the view model, a name field per speaker, and a check per speaker for
 * registration. rebuild redraws the cluster rows and the name rows from names_, checked_,
 * nameEdits_ and mergeResult_, and every action changes that state and then calls it. Typed names
 * stay only in nameEdits_ until 完了 applies them or 保存 registers the checked speakers with them.
 * Confirming a merge remaps those edits and re-reads the names.
 */
#include "sheets/SpeakerSheet.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/SheetRules.h"
#include "core/TranscriptionViewModel.h"
#include "sheets/SheetSupport.h"
#include "speakers/SpeakerRegistration.h"

namespace vorenta::ui {

using namespace sheets;

namespace {
void clearLayout(QVBoxLayout* layout) {
    // takeAt(0) is repeated until it returns null, which empties the layout. Deleting the item
    // frees only the layout entry; the widget goes through deleteLater.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();  // gone from the screen now, deleted once its signal has returned
            w->deleteLater();
        }
        delete item;
    }
}
}  // namespace

// Badge text and tier come from the shared rules. The tier picks a tint, used as the background at
// alpha 38 of 255 (about 15%). The tint's name is kept in the "tier" property, e.g. #34c759 for
// green.
QLabel* confidenceBadge(float confidence, QWidget* parent) {
    auto* badge = new QLabel(q(confidenceBadgeText(confidence)), parent);
    badge->setObjectName(QStringLiteral("clusterBadge"));
    QColor tint;
    switch (confidenceBadgeTier(confidence)) {
        case BadgeTier::green:
            tint = QColor(52, 199, 89);
            break;
        case BadgeTier::orange:
            tint = QColor(255, 149, 0);
            break;
        case BadgeTier::red:
            tint = QColor(255, 59, 48);
            break;
    }
    badge->setProperty("tier", tint.name());
    badge->setStyleSheet(QStringLiteral("QLabel { background: rgba(%1, %2, %3, 38); "
                                        "border-radius: 4px; padding: 1px 6px; }")
                             .arg(tint.red())
                             .arg(tint.green())
                             .arg(tint.blue()));
    QFont f = badge->font();
    f.setPointSizeF(f.pointSizeF() * 0.85);
    badge->setFont(f);
    return badge;
}

SpeakerSheet::SpeakerSheet(TranscriptionViewModel& vm, QWidget* parent)
    : QDialog(parent), vm_(vm), names_(vm.speakerNames()) {
    setObjectName(QStringLiteral("speakerSheet"));
    setWindowTitle(QStringLiteral("話者の編集"));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(440, 320);
    resize(520, 520);

    auto* outer = new QVBoxLayout(this);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setMinimumSize(400, 240);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setSpacing(12);
    // The content never shrinks below what its rows need; the list scrolls instead.
    column->setSizeConstraint(QLayout::SetMinimumSize);
    scroll->setWidget(content);
    outer->addWidget(scroll);

    // 話者統合
    mergeSection_ = new QWidget(content);
    mergeSection_->setObjectName(QStringLiteral("mergeSection"));
    auto* merge = new QVBoxLayout(mergeSection_);
    merge->setContentsMargins(0, 0, 0, 0);
    merge->addWidget(sectionHeader(QStringLiteral("話者統合"), mergeSection_));
    auto* stepRow = new QHBoxLayout;
    stepRow->addWidget(new QLabel(QStringLiteral("話者を統合する"), mergeSection_));
    stepper_ = new QSpinBox(mergeSection_);
    stepper_->setObjectName(QStringLiteral("mergeStepper"));
    // The stepper's range depends on the speaker count; QSpinBox clamps setValue(1) into it.
    const IntRange range = mergeTargetRange(names_.size());
    stepper_->setRange(range.min, range.max);
    stepper_->setValue(1);
    stepper_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    stepRow->addWidget(stepper_);
    preview_ = new QPushButton(QStringLiteral("プレビュー"), mergeSection_);
    preview_->setObjectName(QStringLiteral("previewButton"));
    stepRow->addWidget(preview_);
    stepRow->addStretch();
    merge->addLayout(stepRow);
    clusters_ = new QWidget(mergeSection_);
    auto* clusterBox = new QVBoxLayout(clusters_);
    clusterBox->setContentsMargins(0, 0, 0, 0);
    clusterList_ = new QVBoxLayout;
    clusterBox->addLayout(clusterList_);
    auto* mergeButtons = new QHBoxLayout;
    reset_ = new QPushButton(QStringLiteral("統合をリセット"), clusters_);
    reset_->setObjectName(QStringLiteral("resetButton"));
    confirm_ = new QPushButton(QStringLiteral("この統合を確定する"), clusters_);
    confirm_->setObjectName(QStringLiteral("confirmButton"));
    mergeButtons->addWidget(reset_);
    mergeButtons->addWidget(confirm_);
    mergeButtons->addStretch();
    clusterBox->addLayout(mergeButtons);
    merge->addWidget(clusters_);
    mergeSection_->setVisible(showMergeSection(names_.size()));
    column->addWidget(mergeSection_);

    // 話者名の編集
    column->addWidget(sectionHeader(QStringLiteral("話者名の編集"), content));
    namesBox_ = new QWidget(content);
    nameList_ = new QVBoxLayout(namesBox_);
    nameList_->setContentsMargins(0, 0, 0, 0);
    column->addWidget(namesBox_);
    column->addStretch();

    // Hidden until a merge or a registration fails.
    status_ = secondaryLabel(QString(), this, true);
    status_->setObjectName(QStringLiteral("speakerStatus"));
    status_->hide();
    outer->addWidget(status_);
    auto* buttons = new QDialogButtonBox(this);
    save_ = buttons->addButton(QStringLiteral("保存"), QDialogButtonBox::ActionRole);
    save_->setObjectName(QStringLiteral("saveButton"));
    done_ = buttons->addButton(QStringLiteral("完了"), QDialogButtonBox::AcceptRole);
    done_->setObjectName(QStringLiteral("doneButton"));
    done_->setDefault(true);
    outer->addWidget(buttons);

    // Connected after setValue(1), so the initial value does not trigger a rebuild. Changing the
    // count discards any preview, since that preview was proposed for the old count.
    connect(stepper_, &QSpinBox::valueChanged, this, [this] {
        mergeResult_.reset();
        rebuild();
    });
    connect(preview_, &QPushButton::clicked, this, &SpeakerSheet::showPreview);
    connect(reset_, &QPushButton::clicked, this, [this] {
        mergeResult_.reset();
        rebuild();
    });
    connect(confirm_, &QPushButton::clicked, this, &SpeakerSheet::confirmMerge);
    connect(done_, &QPushButton::clicked, this, &SpeakerSheet::finish);
    connect(save_, &QPushButton::clicked, this, &SpeakerSheet::saveAll);
    // First fill of the name rows; the cluster area stays hidden while there is no preview.
    rebuild();
}

// Returns nullptr when no row exists for the name. The map is refilled on each rebuild, so a
// pointer kept across a rebuild refers to a widget already scheduled for deletion.
QLineEdit* SpeakerSheet::nameField(const std::string& name) const {
    const auto it = fields_.find(name);
    return it == fields_.end() ? nullptr : it->second;
}

QToolButton* SpeakerSheet::checkBox(const std::string& name) const {
    const auto it = boxes_.find(name);
    return it == boxes_.end() ? nullptr : it->second;
}

std::vector<QWidget*> SpeakerSheet::clusterRows() const {
    std::vector<QWidget*> rows;
    for (int i = 0; i < clusterList_->count(); ++i)
        if (QWidget* w = clusterList_->itemAt(i)->widget()) rows.push_back(w);
    return rows;
}

void SpeakerSheet::showPreview() {
    // Replaces any earlier preview; nothing changes in the view model until confirmMerge.
    mergeResult_ = vm_.proposeSpeakerMerge(stepper_->value());
    rebuild();
}

void SpeakerSheet::confirmMerge() {
    if (!mergeResult_) return;
    // A copy, because mergeResult_ is reset before nameEditsAfterMerge uses the merge.
    const SpeakerMergeResult merge = *mergeResult_;
    // On refusal the preview stays, so the user can confirm it again later.
    if (!vm_.applySpeakerMerge(merge)) {
        status_->setText(QStringLiteral("文字起こし中のため統合できません。"));
        status_->show();
        return;
    }
    mergeResult_.reset();
    // Edits are remapped with the applied merge before names_ is re-read, so rebuild looks them up
    // against the new list.
    nameEdits_ = nameEditsAfterMerge(std::move(nameEdits_), merge);
    names_ = vm_.speakerNames();
    const IntRange range = mergeTargetRange(names_.size());
    {
        // setRange may clamp the current value and emit valueChanged, whose slot would rebuild;
        // the signal is blocked because one rebuild follows anyway.
        const QSignalBlocker block(stepper_);
        stepper_->setRange(range.min, range.max);
    }
    mergeSection_->setVisible(showMergeSection(names_.size()));
    rebuild();
}

void SpeakerSheet::finish() {
    // Only 完了 applies the name edits; closing the sheet any other way leaves them unapplied.
    vm_.applyNameEdits(nameEdits_);
    accept();
}

void SpeakerSheet::saveAll() {
    // Nothing is checked; rebuild also disables the save button in this state.
    if (checked_.empty()) return;
    switch (vm_.registerSpeakers(checked_, nameEdits_)) {
        case SpeakerRegistrationStatus::registered:
            // accept closes the sheet directly; finish is not called on this path.
            accept();
            return;
        case SpeakerRegistrationStatus::limitReached:
            // OK has the reject role and an empty action, so closing the alert only dismisses it.
            openAlert(this, QStringLiteral("speakerLimitAlert"), q(kSpeakerLimitAlertTitle),
                      q(kSpeakerLimitAlertMessage),
                      {{QStringLiteral("OK"), QMessageBox::RejectRole, {}}}, QMessageBox::Warning);
            return;
        case SpeakerRegistrationStatus::saveFailed:
            // The sheet stays open with every edit: "完了" still renames the rows.
            status_->setText(
                QStringLiteral("登録話者のファイルを保存できませんでした。"
                               "話者は登録されていません。"));
            status_->show();
            return;
        case SpeakerRegistrationStatus::nothingChecked:
            return;
    }
}

void SpeakerSheet::toggleChecked(const std::string& name) {
    const bool on = checked_.count(name) > 0;
    // speakerCheckAllowed can refuse the change, given the current preview; the row then stays as
    // it is.
    if (!speakerCheckAllowed(mergeResult_, name, on)) return;
    if (on)
        checked_.erase(name);
    else
        checked_.insert(name);
    rebuild();
}

void SpeakerSheet::rebuild() {
    // Cluster rows of the preview.
    clearLayout(clusterList_);
    clusters_->setVisible(mergeResult_.has_value());
    if (mergeResult_) {
        for (const MergedCluster* c : clustersInListOrder(*mergeResult_)) {
            auto* row = new QWidget(clusters_);
            row->setObjectName(QStringLiteral("clusterRow"));
            auto* h = new QHBoxLayout(row);
            h->setContentsMargins(4, 2, 4, 2);
            auto* icon = new QLabel(row);
            icon->setPixmap(QIcon::fromTheme(QStringLiteral("avatar-default"),
                                             QIcon::fromTheme(QStringLiteral("user-identity")))
                                .pixmap(16, 16));
            h->addWidget(icon);
            auto* name = new QLabel(q(c->representativeName), row);
            name->setObjectName(QStringLiteral("clusterName"));
            QFont f = name->font();
            f.setWeight(QFont::Medium);
            name->setFont(f);
            h->addWidget(name);
            h->addWidget(confidenceBadge(c->confidence, row));
            const std::string members = clusterMembersLine(*c);
            QLabel* m = secondaryLabel(q(members), row, true);
            m->setObjectName(QStringLiteral("clusterMembers"));
            // The members line is hidden when clusterMembersLine returns an empty string.
            m->setVisible(!members.empty());
            h->addWidget(m);
            h->addStretch(1);
            clusterList_->addWidget(row);
        }
    }

    // Name rows.
    clearLayout(nameList_);
    // The maps are cleared together with the rows, so lookups never return widgets from the
    // previous build.
    fields_.clear();
    boxes_.clear();
    for (const std::string& name : names_) {
        auto* row = new QWidget(namesBox_);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        const bool on = checked_.count(name) > 0;
        // A name counts as merged away when the preview's idMapping has it as a key. Its check is
        // then drawn in the placeholder colour at 40% opacity, even when checked.
        const bool mergedAway = mergeResult_ && mergeResult_->idMapping.count(name);
        auto* box = new QToolButton(row);
        box->setObjectName(QStringLiteral("checkBox"));
        box->setCheckable(true);
        box->setChecked(on);
        box->setAutoRaise(true);
        // The icon is set, but ToolButtonTextOnly shows only the ☑ or ☐ text, enlarged 1.4 times.
        box->setIcon(
            QIcon::fromTheme(on ? QStringLiteral("checkbox-checked") : QStringLiteral("checkbox")));
        box->setText(on ? QStringLiteral("☑") : QStringLiteral("☐"));
        box->setToolButtonStyle(Qt::ToolButtonTextOnly);
        QFont bf = box->font();
        bf.setPointSizeF(bf.pointSizeF() * 1.4);
        box->setFont(bf);
        QPalette p = box->palette();
        QColor c =
            on && !mergedAway ? p.color(QPalette::Highlight) : p.color(QPalette::PlaceholderText);
        if (mergedAway) c.setAlphaF(0.4);
        p.setColor(QPalette::ButtonText, c);
        box->setPalette(p);
        // name is captured by value, because the row and its slot outlive this loop iteration.
        connect(box, &QToolButton::clicked, this, [this, name] { toggleChecked(name); });
        h->addWidget(box);
        boxes_[name] = box;

        // The field starts from nameFieldText, so text typed before a rebuild reappears after it.
        auto* field = new QLineEdit(q(nameFieldText(nameEdits_, name)), row);
        field->setObjectName(QStringLiteral("nameField"));
        field->setPlaceholderText(QStringLiteral("話者名"));
        // textEdited fires only for the user's typing, so filling the field here records nothing.
        // Each keystroke stores the full text, which is what survives the next rebuild.
        connect(field, &QLineEdit::textEdited, this,
                [this, name](const QString& t) { nameEdits_[name] = s(t); });
        h->addWidget(field, 1);
        fields_[name] = field;

        if (mergeResult_) {
            // When the preview merges this speaker into another, a ⤷ label shows the name it
            // merges into.
            if (const auto into = mergedIntoName(*mergeResult_, name)) {
                QLabel* l = secondaryLabel(QStringLiteral("⤷ ") + q(*into), row, true);
                l->setObjectName(QStringLiteral("mergedInto"));
                l->setWordWrap(false);
                h->addWidget(l);
            }
            if (const MergedCluster* c = clusterNamed(*mergeResult_, name))
                h->addWidget(confidenceBadge(c->confidence, row));
        }
        nameList_->addWidget(row);
    }
    // Saving is enabled only while at least one speaker is checked.
    save_->setEnabled(!checked_.empty());
}

}  // namespace vorenta::ui
