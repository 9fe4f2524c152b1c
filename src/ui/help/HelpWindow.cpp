/*
 * Builds the help browser window and keeps one shared instance in a guarded pointer that empties
 * if the window is ever deleted. The constructor picks the home page from the preferred languages,
 * sets the help root as the search path and loads the home page. The toolbar's back and forward
 * actions follow the browser's history signals, and home reloads the stored page.
 */
#include "help/HelpWindow.h"

#include <QAction>
#include <QLocale>
#include <QPointer>
#include <QStyle>
#include <QTextBrowser>
#include <QToolBar>
#include <QUrl>

#include "core/HelpPages.h"
#include "platform/Paths.h"

namespace vorenta::ui {

namespace {
QPointer<HelpWindow> sharedWindow;

// Uses the desktop theme's icon of that name, falling back to the style's standard pixmap when the
// theme lacks it.
QIcon themed(const char* name, QStyle::StandardPixmap fallback, QStyle* style) {
    return QIcon::fromTheme(QString::fromLatin1(name), style->standardIcon(fallback));
}
}  // namespace

HelpWindow::HelpWindow(QString helpRoot, QStringList preferredLanguages, QWidget* parent)
    : QMainWindow(parent), browser_(new QTextBrowser(this)) {
    setWindowTitle(QStringLiteral("Vorenta Help"));
    setObjectName(QStringLiteral("HelpWindow"));
    resize(860, 640);
    setMinimumSize(480, 400);
    setCentralWidget(browser_);
    browser_->setOpenExternalLinks(true);  // http(s) links go to the browser, local ones stay

    QToolBar* bar = addToolBar(QStringLiteral("HelpToolbar"));
    bar->setObjectName(QStringLiteral("HelpToolbar"));
    bar->setMovable(false);
    bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    back_ = bar->addAction(themed("go-previous", QStyle::SP_ArrowBack, style()),
                           QStringLiteral("戻る"), this, &HelpWindow::goBack);
    back_->setObjectName(QStringLiteral("helpBack"));
    back_->setToolTip(QStringLiteral("戻る"));
    forward_ = bar->addAction(themed("go-next", QStyle::SP_ArrowForward, style()),
                              QStringLiteral("進む"), this, &HelpWindow::goForward);
    forward_->setObjectName(QStringLiteral("helpForward"));
    forward_->setToolTip(QStringLiteral("進む"));
    auto* spacer = new QWidget(bar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    bar->addWidget(spacer);
    home_ = bar->addAction(themed("go-home", QStyle::SP_DirHomeIcon, style()),
                           QStringLiteral("ホーム"), this, &HelpWindow::goHome);
    home_->setObjectName(QStringLiteral("helpHome"));
    home_->setToolTip(QStringLiteral("ヘルプトップへ"));
    // Both start disabled because the browser only signals when history becomes available.
    back_->setEnabled(false);
    forward_->setEnabled(false);
    connect(browser_, &QTextBrowser::backwardAvailable, back_, &QAction::setEnabled);
    connect(browser_, &QTextBrowser::forwardAvailable, forward_, &QAction::setEnabled);

    std::vector<std::string> languages;
    for (const QString& l : preferredLanguages) languages.push_back(l.toStdString());
    // helpHomePage turns the root and the chosen language into a file path, which is kept as text
    // for goHome.
    const auto page = helpHomePage(helpRoot.toStdString(), preferredHelpLanguage(languages));
    homePage_ = QString::fromStdString(page.string());
    // Pages link to each other, to pictures and across the language folders.
    browser_->setSearchPaths({helpRoot});
    goHome();
}

HelpWindow* HelpWindow::shared() {
    return sharedWindow.data();
}

HelpWindow* HelpWindow::showShared() {
    if (!sharedWindow) {
        const auto root = paths::resources() / "help";
        // Made without a parent, so it is a top-level window apart from the main window.
        sharedWindow =
            new HelpWindow(QString::fromStdString(root.string()), QLocale::system().uiLanguages());
        // Closing only hides the window, so the pointer stays set and later calls show the same
        // window with its history.
        sharedWindow->setAttribute(Qt::WA_DeleteOnClose, false);
    }
    sharedWindow->show();
    sharedWindow->raise();
    sharedWindow->activateWindow();
    return sharedWindow.data();
}

void HelpWindow::goBack() {
    browser_->backward();
}
void HelpWindow::goForward() {
    browser_->forward();
}

void HelpWindow::goHome() {
    // Loading the page again (not stepping back) keeps the history, as a browser's home does.
    browser_->setSource(QUrl::fromLocalFile(homePage_));
}

}  // namespace vorenta::ui
