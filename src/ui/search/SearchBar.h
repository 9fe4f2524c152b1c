#pragma once
// The floating search bar over the transcript table: a search field ("話者・本文を検索"), the
// match count ("k/m", "0/0"), previous / next and close buttons. It only reports what the user
// does; the table's owner runs the search and sets the count. Return in the field asks for the
// next match, Shift+Return for the previous one, Escape closes the bar.
#include <QFrame>

class QLineEdit;
class QLabel;
class QToolButton;

namespace vorenta::ui {

class SearchBar final : public QFrame {
    Q_OBJECT
public:
    static constexpr int kMaximumWidth = 360;
    explicit SearchBar(QWidget* parent = nullptr);

    QLineEdit* field() const { return field_; }
    QString term() const;
    void setCount(const QString& text);
    QString count() const;
    // Shows the bar with the field focused and its text selected.
    void open();

signals:
    void termChanged(const QString& term);
    void nextRequested();
    void previousRequested();
    void closeRequested();

protected:
    bool eventFilter(QObject* object, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QLineEdit* field_;
    QLabel* count_;
    QToolButton* previous_;
    QToolButton* next_;
    QToolButton* close_;
};

}  // namespace vorenta::ui
