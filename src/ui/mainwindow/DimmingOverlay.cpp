/*
 * Covers its parent with a translucent dark layer and a centred card. An event filter on the
 * parent resizes the overlay with it, and the overlay stays hidden until its owner shows it.
 */
#include "mainwindow/DimmingOverlay.h"

#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace vorenta::ui {

DimmingOverlay::DimmingOverlay(QWidget* parent) : QWidget(parent), card_(new QWidget(this)) {
    // Skips the background fill so that paintEvent's translucent black leaves the parent visible
    // beneath.
    setAttribute(Qt::WA_NoSystemBackground);
    card_->setObjectName(QStringLiteral("overlayCard"));
    card_->setAttribute(Qt::WA_StyledBackground);
    card_->setStyleSheet(
        QStringLiteral("#overlayCard { background: palette(window); border-radius: 12px; }"));
    cardLayout_ = new QVBoxLayout(card_);
    cardLayout_->setSpacing(12);
    cardLayout_->setContentsMargins(16, 16, 16, 16);
    auto* outer = new QVBoxLayout(this);
    outer->addStretch();
    outer->addWidget(card_, 0, Qt::AlignHCenter);
    outer->addStretch();
    parent->installEventFilter(this);
    setGeometry(parent->rect());
    hide();
}

bool DimmingOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parent() && event->type() == QEvent::Resize)
        setGeometry(static_cast<QWidget*>(parent())->rect());
    // Returns the base result so the parent still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void DimmingOverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 77));  // black at 0.3
}

}  // namespace vorenta::ui
