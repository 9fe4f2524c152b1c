/*
 * Two dialogs work on one view model: the sheet lists the entries through a filter and tracks the
 * selected entry by id, and the form edits a single entry and hands it to the view model to store.
 * The sheet is an observer of the view model and rebuilds its list on every dictionary change, so
 * a save from the form or a delete shows up without any direct call between the two dialogs. The
 * form cleans each field as the user types, proposes readings through readingAfterWordChange, and
 * enables "保存" only when dictionaryEntrySaveEnabled allows it.
 */
#include "sheets/DictionarySheet.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>

#include "core/SheetRules.h"
#include "core/TranscriptionViewModel.h"
#include "dictionary/DictionaryEntryInput.h"
#include "sheets/SheetSupport.h"

namespace vorenta::ui {

using namespace sheets;

namespace {
// Every list item stores its entry id under this role; selection and lookups compare ids, never
// row numbers, so a rebuilt or filtered list can restore its selection.
constexpr int kIdRole = Qt::UserRole;

// Linear search by id. It returns null when the id names no entry, for example one deleted while a
// dialog was open; the pointer refers into the list returned by dictionaryEntries().
const DictionaryEntry* findEntry(const TranscriptionViewModel& vm, const std::string& id) {
    const auto& entries = vm.dictionaryEntries();
    const auto it = std::find_if(entries.begin(), entries.end(),
                                 [&](const DictionaryEntry& e) { return e.id == id; });
    return it == entries.end() ? nullptr : &*it;
}

void showLimitAlert(QWidget* parent) {
    // The same warning is shown when "追加" is pressed at the limit and when the view model refuses
    // a save with the limit message.
    openAlert(parent, QStringLiteral("dictionaryLimitAlert"), q(kDictionaryLimitAlertTitle),
              q(kDictionaryLimitAlertMessage),
              {{QStringLiteral("OK"), QMessageBox::RejectRole, {}}}, QMessageBox::Warning);
}

// A list row: the word on the left, the reading in the secondary colour on the right.
QWidget* entryRow(const DictionaryEntry& e) {
    // The row widget is created without a parent; setItemWidget in refresh() hands it to the list.
    auto* w = new QWidget;
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(6, 2, 6, 2);
    row->addWidget(new QLabel(q(e.replacement), w));
    row->addStretch();
    QLabel* reading = secondaryLabel(q(e.readingKatakana), w);
    // The reading stays on one line at the right edge instead of wrapping under the word.
    reading->setWordWrap(false);
    row->addWidget(reading);
    return w;
}
}  // namespace

DictionaryEntryForm::DictionaryEntryForm(TranscriptionViewModel& vm, const std::string& editedId,
                                         QWidget* parent)
    : QDialog(parent), vm_(vm) {
    setObjectName(QStringLiteral("dictionaryEntryForm"));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(450, 260);
    // A stale or empty id leaves editedId_ empty, so the form opens and saves as a new entry,
    // titled "項目を追加".
    const DictionaryEntry* entry = findEntry(vm_, editedId);
    if (entry) editedId_ = editedId;
    setWindowTitle(entry ? QStringLiteral("項目を編集") : QStringLiteral("項目を追加"));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 20, 20, 12);
    outer->addWidget(sectionHeader(QStringLiteral("単語"), this));
    word_ = new QLineEdit(this);
    word_->setObjectName(QStringLiteral("wordField"));
    word_->setPlaceholderText(QStringLiteral("単語(全角/半角)"));
    outer->addWidget(word_);
    outer->addWidget(sectionHeader(QStringLiteral("読み (カタカナ/半角のみ)"), this));
    reading_ = new QLineEdit(this);
    reading_->setObjectName(QStringLiteral("readingField"));
    reading_->setPlaceholderText(QStringLiteral("読み"));
    outer->addWidget(reading_);
    outer->addStretch();

    auto* buttons = new QDialogButtonBox(this);
    cancel_ = buttons->addButton(QStringLiteral("キャンセル"), QDialogButtonBox::RejectRole);
    save_ = buttons->addButton(QStringLiteral("保存"), QDialogButtonBox::AcceptRole);
    // As the default button, Return in either field triggers trySave.
    save_->setDefault(true);
    outer->addWidget(buttons);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_, &QPushButton::clicked, this, &DictionaryEntryForm::trySave);

    // The fields are filled before the textEdited handlers are connected; textEdited fires only on
    // user edits anyway, so the prefill is not sanitised or re-proposed.
    if (entry) {
        word_->setText(q(entry->replacement));
        reading_->setText(q(entry->readingKatakana));
    }
    connect(word_, &QLineEdit::textEdited, this, &DictionaryEntryForm::wordEdited);
    connect(reading_, &QLineEdit::textEdited, this, &DictionaryEntryForm::readingEdited);
    // Sets the button for the initial text: disabled when both fields start empty, or as the rules
    // decide for a prefilled entry.
    updateSave();
}

void DictionaryEntryForm::wordEdited(const QString& text) {
    // The word field is rewritten only when cleaning changed something; the blocker keeps the
    // intermediate text from reaching other listeners of the field.
    const QString clean = q(sanitizeWordInput(s(text)));
    if (clean != text) {
        const QSignalBlocker block(word_);
        word_->setText(clean);
    }
    // readingAfterWordChange gets the cleaned word, the current reading and the last proposal.
    // When its answer differs from the current reading, that answer is remembered as the new
    // proposal and replaces the reading. proposal_ therefore always holds what the form itself
    // last wrote into the reading field.
    const std::string reading = readingAfterWordChange(s(clean), s(reading_->text()), proposal_);
    if (reading != s(reading_->text())) {
        proposal_ = reading;
        reading_->setText(q(reading));
    }
    updateSave();
}

void DictionaryEntryForm::readingEdited(const QString& text) {
    const QString clean = q(sanitizeReadingInput(s(text)));
    if (clean != text) {
        // setText moves the cursor to the end, so it is moved back by the number of removed
        // characters: typing 5 characters with the cursor at 4, of which one is dropped, leaves 4
        // characters with the cursor at 3. The result is clamped at 0.
        const int cursor = reading_->cursorPosition() - (text.size() - clean.size());
        reading_->setText(clean);
        reading_->setCursorPosition(std::max(0, cursor));
    }
    updateSave();
}

void DictionaryEntryForm::updateSave() {
    // The button's enabled state is the single gate for saving; trySave checks it again, because
    // the default button can be triggered by Return.
    save_->setEnabled(dictionaryEntrySaveEnabled(s(word_->text()), s(reading_->text())));
}

void DictionaryEntryForm::trySave() {
    if (!save_->isEnabled()) return;
    // An empty result means the entry was stored; otherwise it holds the message explaining why it
    // was refused.
    const auto refusal = vm_.saveDictionaryEntry(s(word_->text()), s(reading_->text()), editedId_);
    if (!refusal) {
        accept();
        return;
    }
    // The limit refusal is recognised by comparing the message text with the constant, and it gets
    // the limit alert instead of the input error.
    if (*refusal == kDictionaryLimitAlertMessage) {
        showLimitAlert(this);
        return;
    }
    // Any other refusal leaves the form open with both fields unchanged, so the user can correct
    // them.
    openAlert(this, QStringLiteral("inputErrorAlert"), QStringLiteral("入力エラー"), q(*refusal),
              {{QStringLiteral("OK"), QMessageBox::RejectRole, {}}}, QMessageBox::Warning);
}

DictionarySheet::DictionarySheet(TranscriptionViewModel& vm, QWidget* parent)
    : QDialog(parent), vm_(vm) {
    setObjectName(QStringLiteral("dictionarySheet"));
    setWindowTitle(QStringLiteral("カスタム辞書"));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(520, 420);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* top = new QVBoxLayout;
    top->setContentsMargins(12, 12, 12, 4);
    filter_ = new QLineEdit(this);
    filter_->setObjectName(QStringLiteral("dictionaryFilter"));
    filter_->setPlaceholderText(QStringLiteral("検索"));
    filter_->setClearButtonEnabled(true);
    top->addWidget(filter_);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("dictionaryList"));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    top->addWidget(list_);
    count_ = secondaryLabel(QString(), this, true);
    count_->setObjectName(QStringLiteral("dictionaryCount"));
    top->addWidget(count_);
    saveError_ = secondaryLabel(QString(), this, true);
    saveError_->setObjectName(QStringLiteral("dictionarySaveError"));
    top->addWidget(saveError_);
    outer->addLayout(top);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    outer->addWidget(divider);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(12, 8, 12, 12);
    add_ = new QPushButton(QStringLiteral("追加"), this);
    add_->setObjectName(QStringLiteral("addButton"));
    // Return in the sheet presses "追加".
    add_->setDefault(true);
    edit_ = new QPushButton(QStringLiteral("編集"), this);
    edit_->setObjectName(QStringLiteral("editButton"));
    delete_ = new QPushButton(QStringLiteral("削除"), this);
    delete_->setObjectName(QStringLiteral("deleteButton"));
    close_ = new QPushButton(QStringLiteral("閉じる"), this);
    close_->setObjectName(QStringLiteral("closeButton"));
    for (auto* b : {add_, edit_, delete_}) bar->addWidget(b);
    bar->addStretch();
    bar->addWidget(close_);
    outer->addLayout(bar);

    connect(add_, &QPushButton::clicked, this, &DictionarySheet::addEntry);
    connect(edit_, &QPushButton::clicked, this, &DictionarySheet::editEntry);
    connect(delete_, &QPushButton::clicked, this, &DictionarySheet::deleteEntry);
    connect(close_, &QPushButton::clicked, this, &QDialog::accept);
    // Every change to the filter text rebuilds the whole list; the selection survives through its
    // id.
    connect(filter_, &QLineEdit::textChanged, this, [this] { refresh(); });
    // Only a non-empty selection updates the id; an emptied selection leaves selectedId_ as it
    // was.
    connect(list_, &QListWidget::itemSelectionChanged, this, [this] {
        const auto items = list_->selectedItems();
        if (!items.isEmpty()) select(s(items.first()->data(kIdRole).toString()));
    });
    connect(list_, &QListWidget::itemDoubleClicked, this, [this] { editEntry(); });
    // The Delete key asks like the "削除" button: an entry is never removed without a question.
    list_->installEventFilter(this);

    // The sheet holds a reference to vm_ and is registered until its destructor runs, so the view
    // model must outlive the sheet.
    vm_.addObserver(this);
    refresh();
}

DictionarySheet::~DictionarySheet() {
    vm_.removeObserver(this);
}

bool DictionarySheet::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Both keys go through deleteEntry, which asks for confirmation first.
        if (key == Qt::Key_Delete || key == Qt::Key_Backspace) {
            deleteEntry();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void DictionarySheet::publishedChanged(PublishedProperty property) {
    // Changes to other published properties do not affect this list and are ignored.
    if (property == PublishedProperty::dictionary) refresh();
}

// The edit and delete buttons follow the stored id even when that id's row is filtered out or
// gone. The blocker stops clearSelection and setSelected from re-entering select() through
// itemSelectionChanged.
void DictionarySheet::select(const std::optional<std::string>& id) {
    selectedId_ = id;
    edit_->setEnabled(selectedId_.has_value());
    delete_->setEnabled(selectedId_.has_value());
    const QSignalBlocker block(list_);
    list_->clearSelection();
    if (!id) return;
    for (int i = 0; i < list_->count(); ++i)
        if (s(list_->item(i)->data(kIdRole).toString()) == *id) list_->item(i)->setSelected(true);
}

// The list is cleared and refilled under a blocker, because the signals from clear() would
// otherwise reach the selection handler in the middle of the rebuild; afterwards the stored id is
// re-selected. The count and the add limit use every entry, not only those that pass the filter.
void DictionarySheet::refresh() {
    const auto& entries = vm_.dictionaryEntries();
    const std::string filter = s(filter_->text());
    {
        const QSignalBlocker block(list_);
        list_->clear();
        for (const auto& e : entries) {
            if (!dictionaryEntryShown(e, filter)) continue;
            auto* item = new QListWidgetItem(list_);
            item->setData(kIdRole, q(e.id));
            QWidget* row = entryRow(e);
            item->setSizeHint(row->sizeHint());
            list_->setItemWidget(item, row);
        }
    }
    select(selectedId_);
    count_->setText(q(dictionaryCountLine(entries.size())));
    add_->setEnabled(dictionaryAddEnabled(entries.size()));
    const std::string& error = vm_.dictionarySaveError();
    // The error line is shown only while the view model reports a failed save, and it is hidden
    // again once a later save succeeds.
    saveError_->setVisible(!error.empty());
    saveError_->setText(
        error.empty() ? QString()
                      : QStringLiteral("辞書ファイルを保存できませんでした。変更はこの起動中は"
                                       "保持されます: ") +
                            q(error));
}

void DictionarySheet::addEntry() {
    // At the limit the alert is shown and no form is opened.
    if (!dictionaryAddEnabled(vm_.dictionaryEntries().size())) {
        showLimitAlert(this);
        return;
    }
    // The selection is cleared so that "編集" and "削除" are disabled while a new entry is being
    // added.
    select(std::nullopt);
    openForm({});
}

void DictionarySheet::editEntry() {
    if (selectedId_) openForm(*selectedId_);
}

void DictionarySheet::deleteEntry() {
    if (!selectedId_) return;
    // The entry may be gone; the title is then built from nullopt instead of a word.
    const DictionaryEntry* entry = findEntry(vm_, *selectedId_);
    const std::optional<std::string> word =
        entry ? std::optional<std::string>(entry->replacement) : std::nullopt;
    // The id is copied, because the selection can change while the alert is open.
    const std::string id = *selectedId_;
    openAlert(this, QStringLiteral("dictionaryDeleteConfirm"), q(dictionaryDeleteTitle(word)),
              QString(),
              {{QStringLiteral("削除"), QMessageBox::DestructiveRole,
                [this, id] {
                    // The entry is checked again when the user confirms, since it may have been
                    // removed while the question was shown.
                    if (!findEntry(vm_, id)) return;
                    vm_.deleteDictionaryEntry(id);
                    select(std::nullopt);
                }},
               {QStringLiteral("キャンセル"), QMessageBox::RejectRole, {}}});
}

void DictionarySheet::openForm(const std::string& editedId) {
    auto* form = new DictionaryEntryForm(vm_, editedId, this);
    // The form is freed when it closes. open() shows it window-modal without blocking, and changes
    // come back to the sheet through the observer.
    form->setAttribute(Qt::WA_DeleteOnClose);
    form->open();
}

}  // namespace vorenta::ui
