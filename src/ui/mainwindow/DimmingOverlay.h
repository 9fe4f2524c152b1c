#pragma once
// A child that covers its parent, dims it with black at opacity 0.3 and holds a rounded card in
// the middle. It follows the parent's size and takes every click while shown.
#include <QWidget>

class QVBoxLayout;

namespace vorenta::ui {

class DimmingOverlay final : public QWidget {
    Q_OBJECT
public:
    explicit DimmingOverlay(QWidget* parent);
    // The card's layout (spacing 12, margin 16); the owner puts its content there.
    QVBoxLayout* cardLayout() const { return cardLayout_; }
    QWidget* card() const { return card_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* card_;
    QVBoxLayout* cardLayout_;
};

}  // namespace vorenta::ui
