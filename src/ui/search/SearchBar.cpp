/*
 * Builds the bar from a line edit, a count label and three icon buttons, each wired straight to
 * one of the bar's signals. The bar keeps no search state of its own beyond the field text and the
 * count label's text. An event filter on the field turns Return, Shift+Return and Escape into
 * requests before the line edit handles them. The frame paints its own rounded, almost opaque
 * background with a one-pixel border, and a drop shadow lifts it over the table. It starts hidden
 * until open() is called.
 */
#include "search/SearchBar.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QToolButton>

namespace vorenta::ui {

namespace {

// Uses the theme icon when the platform theme has one, otherwise the style's standard pixmap; the
// description serves as both tooltip and accessible name. NoFocus keeps keyboard focus in the
// search field when a button is clicked, so the user can keep typing.
QToolButton* inlineButton(QWidget* parent, const char* themeIcon, QStyle::StandardPixmap fallback,
                          const char* description) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(
        QIcon::fromTheme(QString::fromLatin1(themeIcon), parent->style()->standardIcon(fallback)));
    button->setToolTip(QString::fromUtf8(description));
    button->setAccessibleName(QString::fromUtf8(description));
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

}  // namespace

SearchBar::SearchBar(QWidget* parent) : QFrame(parent) {
    // Without a translucent background the corners outside the rounded path drawn in paintEvent
    // would be filled with the window colour.
    setAttribute(Qt::WA_TranslucentBackground);
    setMaximumWidth(kMaximumWidth);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 5, 8, 5);
    layout->setSpacing(6);

    field_ = new QLineEdit(this);
    field_->setPlaceholderText(QString::fromUtf8("話者・本文を検索"));
    field_->setMinimumWidth(180);
    field_->setClearButtonEnabled(true);
    // The filter lets eventFilter see the field's key presses before QLineEdit acts on them.
    field_->installEventFilter(this);
    // The count reads "0/0" until the owner reports a search result.
    count_ = new QLabel(QStringLiteral("0/0"), this);
    QFont small = count_->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    count_->setFont(small);
    count_->setForegroundRole(QPalette::PlaceholderText);
    count_->setAlignment(Qt::AlignCenter);
    // A fixed width stops the field and buttons from shifting as the count text changes length,
    // say from "1/9" to "10/12".
    count_->setFixedWidth(40);
    previous_ = inlineButton(this, "go-up", QStyle::SP_ArrowUp, "前へ");
    next_ = inlineButton(this, "go-down", QStyle::SP_ArrowDown, "次へ");
    close_ = inlineButton(this, "window-close", QStyle::SP_DialogCloseButton, "閉じる");
    for (QWidget* w : {static_cast<QWidget*>(field_), static_cast<QWidget*>(count_),
                       static_cast<QWidget*>(previous_), static_cast<QWidget*>(next_),
                       static_cast<QWidget*>(close_)})
        layout->addWidget(w);

    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(8);
    shadow->setOffset(0, 1);
    shadow->setColor(QColor(0, 0, 0, 38));
    setGraphicsEffect(shadow);

    // textChanged also fires when the text is set from code or cleared with the clear button, so
    // the owner re-searches in every case.
    connect(field_, &QLineEdit::textChanged, this, &SearchBar::termChanged);
    connect(previous_, &QToolButton::clicked, this, &SearchBar::previousRequested);
    connect(next_, &QToolButton::clicked, this, &SearchBar::nextRequested);
    connect(close_, &QToolButton::clicked, this, &SearchBar::closeRequested);
    hide();
}

QString SearchBar::term() const {
    return field_->text();
}

void SearchBar::setCount(const QString& text) {
    count_->setText(text);
}

QString SearchBar::count() const {
    return count_->text();
}

void SearchBar::open() {
    show();
    raise();
    // Focusing and then selecting everything means the first keystroke replaces the previous term.
    field_->setFocus(Qt::ShortcutFocusReason);
    field_->selectAll();
}

bool SearchBar::eventFilter(QObject* object, QEvent* event) {
    if (object == field_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Both the main Return key and the keypad Enter key count. Returning true consumes the
        // press, so the line edit never handles it itself.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (key->modifiers() & Qt::ShiftModifier)
                emit previousRequested();
            else
                emit nextRequested();
            return true;
        }
        // Escape is consumed too, so it does not travel on to a parent dialog or window.
        if (key->key() == Qt::Key_Escape) {
            emit closeRequested();
            return true;
        }
    }
    // Every other event, including other keys, goes to QLineEdit as usual.
    return QFrame::eventFilter(object, event);
}

void SearchBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor background = palette().color(QPalette::Window);
    background.setAlphaF(0.97f);
    QColor border = palette().color(QPalette::Mid);
    QPainterPath path;
    // The half-pixel inset puts the 1-pixel antialiased border on pixel centres, so the stroke is
    // neither blurred across two pixels nor clipped at the widget edge.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    painter.fillPath(path, background);
    painter.setPen(QPen(border, 1));
    painter.drawPath(path);
}

}  // namespace vorenta::ui
