/*
 * Lays out a caption, a small name label that starts hidden, and a choose button, and acts as a
 * drop target for local files. A drag enter sets the dropping flag when any offered URL is local.
 * Leave and drop clear it, and a drop emits the local paths it carries. The flag drives
 * paintEvent, which draws an accent border with a faint fill while dragging and a faint thin
 * border otherwise.
 */
#include "mainwindow/FileDropRow.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace vorenta::ui {

FileDropRow::FileDropRow(QWidget* parent)
    : QFrame(parent), fileName_(new QLabel(this)), choose_(new QPushButton(this)) {
    setObjectName(QStringLiteral("fileRow"));
    setAcceptDrops(true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 8, 8, 8);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    column->addWidget(new QLabel(QStringLiteral("ファイル: "), this));
    fileName_->setObjectName(QStringLiteral("fileName"));
    QFont small = fileName_->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    fileName_->setFont(small);
    fileName_->setForegroundRole(QPalette::PlaceholderText);
    // Shown again only when setFileName receives a non-empty name.
    fileName_->hide();
    column->addWidget(fileName_);
    row->addLayout(column);
    choose_->setObjectName(QStringLiteral("chooseFileButton"));
    choose_->setText(QStringLiteral("ファイルを選択"));
    row->addWidget(choose_);
    row->addStretch();
}

void FileDropRow::setFileName(const QString& name) {
    fileName_->setText(name);
    fileName_->setVisible(!name.isEmpty());
}

void FileDropRow::setDropping(bool dropping) {
    // An unchanged value skips the repaint, so repeated enter or leave events cost nothing.
    if (dropping_ == dropping) return;
    dropping_ = dropping;
    update();
}

void FileDropRow::dragEnterEvent(QDragEnterEvent* event) {
    // Only drags that carry local files are taken; what they hold is judged on the drop.
    bool local = false;
    // One local URL is enough: a drag offering a web link and a local file is still accepted.
    for (const QUrl& u : event->mimeData()->urls()) local = local || u.isLocalFile();
    if (!local) return event->ignore();
    setDropping(true);
    event->acceptProposedAction();
}

void FileDropRow::dragLeaveEvent(QDragLeaveEvent* event) {
    setDropping(false);
    QFrame::dragLeaveEvent(event);
}

void FileDropRow::dropEvent(QDropEvent* event) {
    // Cleared first so the highlight goes away even when the drop is refused below.
    setDropping(false);
    QStringList files;
    for (const QUrl& u : event->mimeData()->urls())
        if (u.isLocalFile()) files << u.toLocalFile();
    // Non-local URLs are skipped; when none are left the drop is ignored and no signal is sent.
    if (files.isEmpty()) return event->ignore();
    event->acceptProposedAction();
    emit filesDropped(files);
}

void FileDropRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor accent = palette().color(QPalette::Highlight);
    const qreal width = dropping_ ? 2.0 : 1.0;
    // Inset by half the pen width so the stroke, centred on the path, stays inside the widget:
    // with width 2 each side moves in by 1.
    const QRectF r = QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2);
    QPainterPath path;
    path.addRoundedRect(r, 8, 8);
    if (dropping_) {
        QColor fill = accent;
        fill.setAlphaF(0.08);
        p.fillPath(path, fill);
    }
    QColor border = dropping_ ? accent : palette().color(QPalette::WindowText);
    if (!dropping_) border.setAlphaF(0.3);
    p.setPen(QPen(border, width));
    p.drawPath(path);
}

}  // namespace vorenta::ui
