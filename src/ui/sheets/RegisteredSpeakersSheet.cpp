/*
 * Lists the view model's known profiles and offers rename and delete. A stacked widget switches to
 * an empty-state page when there are no profiles. The list is rebuilt on every show, after a
 * reload, and on each knownProfiles change, and the selection is restored by profile id. Rename
 * and delete go through the view model, and their results drive a status line that appears only
 * when the file could not be saved.
 */
#include "sheets/RegisteredSpeakersSheet.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "core/SheetRules.h"
#include "core/TranscriptionViewModel.h"
#include "sheets/SheetSupport.h"

namespace vorenta::ui {

using namespace sheets;

namespace {
// Each item stores its profile id under this role, so the selection survives rebuilds.
constexpr int kIdRole = Qt::UserRole;

// Returns nullopt for no id or for an id that no longer names a profile.
std::optional<std::string> nameOf(const TranscriptionViewModel& vm,
                                  const std::optional<std::string>& id) {
    if (!id) return std::nullopt;
    for (const auto& p : vm.knownProfiles())
        if (p.id == *id) return p.displayName;
    return std::nullopt;
}
}  // namespace

RegisteredSpeakersSheet::RegisteredSpeakersSheet(TranscriptionViewModel& vm, QWidget* parent)
    : QDialog(parent), vm_(vm) {
    setObjectName(QStringLiteral("registeredSpeakersSheet"));
    setWindowTitle(QStringLiteral("登録話者管理"));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(320, 300);
    resize(480, 440);

    auto* outer = new QVBoxLayout(this);
    outer->setSpacing(0);
    stack_ = new QStackedWidget(this);
    list_ = new QListWidget(stack_);
    list_->setObjectName(QStringLiteral("profileList"));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    // The list is added first and the empty-state page second; refresh() picks between them with
    // setCurrentWidget.
    stack_->addWidget(list_);
    empty_ = new QWidget(stack_);
    empty_->setObjectName(QStringLiteral("emptyState"));
    auto* emptyColumn = new QVBoxLayout(empty_);
    emptyColumn->addStretch();
    auto* icon = new QLabel(empty_);
    icon->setPixmap(QIcon::fromTheme(QStringLiteral("avatar-default")).pixmap(48, 48));
    icon->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(icon);
    auto* title = new QLabel(QStringLiteral("登録された話者はいません"), empty_);
    QFont f = title->font();
    f.setPointSizeF(f.pointSizeF() * 1.3);
    f.setBold(true);
    title->setFont(f);
    title->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(title);
    emptyColumn->addStretch();
    stack_->addWidget(empty_);
    outer->addWidget(stack_, 1);

    status_ = secondaryLabel(QString(), this, true);
    status_->setObjectName(QStringLiteral("profileStatus"));
    // The status line stays hidden until saved(false) reports a failure.
    status_->hide();
    outer->addWidget(status_);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    outer->addWidget(divider);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(8, 8, 8, 8);
    rename_ = new QPushButton(QStringLiteral("名前変更"), this);
    rename_->setObjectName(QStringLiteral("renameButton"));
    delete_ = new QPushButton(QStringLiteral("削除"), this);
    delete_->setObjectName(QStringLiteral("deleteButton"));
    done_ = new QPushButton(QStringLiteral("完了"), this);
    done_->setObjectName(QStringLiteral("doneButton"));
    done_->setDefault(true);
    row->addWidget(rename_);
    row->addWidget(delete_);
    row->addStretch();
    row->addWidget(done_);
    outer->addLayout(row);

    connect(rename_, &QPushButton::clicked, this, &RegisteredSpeakersSheet::askRename);
    connect(delete_, &QPushButton::clicked, this, &RegisteredSpeakersSheet::askDelete);
    connect(done_, &QPushButton::clicked, this, &QDialog::accept);
    connect(list_, &QListWidget::itemSelectionChanged, this, [this] {
        const auto items = list_->selectedItems();
        // Only a non-empty selection updates the stored id.
        if (!items.isEmpty()) select(s(items.first()->data(kIdRole).toString()));
    });

    vm_.addObserver(this);
    refresh();
}

RegisteredSpeakersSheet::~RegisteredSpeakersSheet() {
    vm_.removeObserver(this);
}

// The base class runs first, then the profiles are reloaded on every show, not only the first.
void RegisteredSpeakersSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Registrations made elsewhere (the speaker sheet, another process) are shown.
    vm_.reloadKnownProfiles();
    refresh();
}

void RegisteredSpeakersSheet::publishedChanged(PublishedProperty property) {
    if (property == PublishedProperty::knownProfiles) refresh();
}

// The blocker stops select() from re-entering through itemSelectionChanged; an id with no row
// leaves nothing highlighted.
void RegisteredSpeakersSheet::select(const std::optional<std::string>& id) {
    selectedId_ = id;
    rename_->setEnabled(selectedId_.has_value());
    delete_->setEnabled(selectedId_.has_value());
    const QSignalBlocker block(list_);
    list_->clearSelection();
    if (!id) return;
    for (int i = 0; i < list_->count(); ++i)
        if (s(list_->item(i)->data(kIdRole).toString()) == *id) {
            list_->item(i)->setSelected(true);
            // NoUpdate moves the current row to the selected item without changing the selection,
            // so keyboard navigation starts there. The loop stops at the first matching row.
            list_->setCurrentRow(i, QItemSelectionModel::NoUpdate);
            break;
        }
}

void RegisteredSpeakersSheet::refresh() {
    {
        const QSignalBlocker block(list_);
        list_->clear();
        // Items are rebuilt under a blocker, so clear() cannot reach the selection handler
        // mid-rebuild.
        for (const auto& p : vm_.knownProfiles()) {
            auto* item = new QListWidgetItem(q(p.displayName), list_);
            item->setData(kIdRole, q(p.id));
        }
    }
    // With no profiles the empty-state page is shown instead of an empty list.
    stack_->setCurrentWidget(vm_.knownProfiles().empty() ? empty_ : static_cast<QWidget*>(list_));
    select(selectedId_);
}

void RegisteredSpeakersSheet::saved(bool ok) {
    // A success also hides a message left by an earlier failure.
    status_->setVisible(!ok);
    status_->setText(ok ? QString()
                        : QStringLiteral("登録話者のファイルを保存できませんでした。"
                                         "変更は一覧にのみ反映されています。"));
}

void RegisteredSpeakersSheet::askRename() {
    if (!selectedId_) return;
    // A non-blocking dialog that is freed when it closes; the rename happens in the
    // textValueSelected handler.
    auto* dialog = new QInputDialog(this);
    dialog->setObjectName(QStringLiteral("renameAlert"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setWindowTitle(QStringLiteral("名前変更"));
    dialog->setLabelText(QStringLiteral("新しい名前を入力してください。"));
    // Pre-filled with the current name, or empty if the profile is gone.
    dialog->setTextValue(q(nameOf(vm_, selectedId_).value_or(std::string())));
    dialog->setOkButtonText(QStringLiteral("OK"));
    dialog->setCancelButtonText(QStringLiteral("キャンセル"));
    // Reaches the dialog's own line edit to set its placeholder; if none is found, nothing is set.
    if (auto* field = dialog->findChild<QLineEdit*>())
        field->setPlaceholderText(QStringLiteral("話者名"));
    // The id is copied, because the selection may change before the user confirms.
    const std::string id = *selectedId_;
    connect(dialog, &QInputDialog::textValueSelected, this, [this, id](const QString& text) {
        const bool ok = vm_.renameProfile(id, s(text));
        // False also when nothing was renamed (a blank name): only a name the list took without
        // the file is reported.
        const auto now = nameOf(vm_, id);
        const QString wanted = text.trimmed();
        // ok false, wanted "A", list now "A": the list took the name without the file, so the
        // failure is shown. ok false with a blank name, or with the list still naming the profile
        // differently, is treated as no save failure.
        saved(ok || wanted.isEmpty() || !now || *now != s(wanted));
    });
    dialog->open();
}

void RegisteredSpeakersSheet::askDelete() {
    if (!selectedId_) return;
    const std::string id = *selectedId_;
    openAlert(this, QStringLiteral("deleteConfirm"), QStringLiteral("削除の確認"),
              q(profileDeleteMessage(nameOf(vm_, selectedId_))),
              {{QStringLiteral("はい"), QMessageBox::DestructiveRole,
                [this, id] {
                    // The single id is passed as a one-element list; the selection is cleared
                    // afterwards, since the profile is gone from the list.
                    const bool ok = vm_.deleteProfiles({id});
                    select(std::nullopt);
                    saved(ok);
                }},
               {QStringLiteral("いいえ"), QMessageBox::RejectRole, {}}});
}

}  // namespace vorenta::ui
