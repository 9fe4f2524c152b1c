#pragma once
// The help window: the local help pages in a text browser, with 戻る / 進む / ホーム. One window
// per process; it lives until the process ends (closing only hides it).
#include <QMainWindow>

class QAction;
class QTextBrowser;

namespace vorenta::ui {

class HelpWindow final : public QMainWindow {
    Q_OBJECT
public:
    // Pages under `helpRoot` ("<root>/<ja|en>/index.html"), in the language chosen from
    // `preferredLanguages`. The home page is loaded here.
    HelpWindow(QString helpRoot, QStringList preferredLanguages, QWidget* parent = nullptr);

    // The process's help window, made on the first call over the shipped pages in the user's
    // languages. Shows it and brings it to the front; never reloads the page.
    static HelpWindow* showShared();
    // The shared window if one was made.
    static HelpWindow* shared();

    void goBack();
    void goForward();
    // Loads the start page of the chosen language again.
    void goHome();

    QTextBrowser* browser() const { return browser_; }
    QAction* backAction() const { return back_; }
    QAction* forwardAction() const { return forward_; }
    QAction* homeAction() const { return home_; }
    QString homePage() const { return homePage_; }

private:
    QTextBrowser* browser_;
    QAction* back_;
    QAction* forward_;
    QAction* home_;
    QString homePage_;
};

}  // namespace vorenta::ui
