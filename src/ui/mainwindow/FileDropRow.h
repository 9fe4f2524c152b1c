#pragma once
// The file row: "ファイル: " with the chosen file's name, the "ファイルを選択" button, and the drop
// target for files. Its frame shows the accent colour while a file is dragged over it.
#include <QFrame>
#include <QStringList>

class QLabel;
class QPushButton;

namespace vorenta::ui {

class FileDropRow final : public QFrame {
    Q_OBJECT
public:
    explicit FileDropRow(QWidget* parent = nullptr);

    void setFileName(const QString& name);  // empty: no file chosen
    QPushButton* chooseButton() const { return choose_; }
    QLabel* fileNameLabel() const { return fileName_; }
    bool isDroppingFile() const { return dropping_; }

signals:
    // Local files of a drop, in the order offered (the window decides what to take).
    void filesDropped(const QStringList& files);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setDropping(bool dropping);
    QLabel* fileName_;
    QPushButton* choose_;
    bool dropping_ = false;
};

}  // namespace vorenta::ui
