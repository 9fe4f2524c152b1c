// The help window over pages written by the test, and the shipped pages themselves.
#include <QAction>
#include <QDirIterator>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QtTest>

#include "Sandbox.h"
#include "help/HelpWindow.h"

using vorenta::ui::HelpWindow;
namespace fs = std::filesystem;

class HelpWindowTest : public QObject {
    Q_OBJECT
private slots:
    void languageChoosesTheStartPage();
    void backForwardAndHomeFollowTheHistory();
    void toolbarItemsCarryTheirLabelsAndTips();
    void shippedPagesExistInBothLanguagesAndTheirLinksResolve();
};

namespace {
// Builds a minimal page whose title is what the tests read back through documentTitle. Both
// strings are taken as UTF-8.
QString page(const char* title, const char* body) {
    return QStringLiteral("<html><head><title>%1</title></head><body>%2</body></html>")
        .arg(QString::fromUtf8(title), QString::fromUtf8(body));
}
// The QString is converted with toStdString, which yields UTF-8, so the Japanese titles survive on
// disk.
void write(const fs::path& p, const QString& html) {
    vorenta::test::writeText(p, html.toStdString());
}
}  // namespace

void HelpWindowTest::languageChoosesTheStartPage() {
    vorenta::test::Sandbox box;
    const fs::path root = box.root() / "help";
    write(root / "en" / "index.html", page("English", "<p>en</p>"));
    const QString rootText = QString::fromStdString(root.string());
    {
        // Only an en folder exists, so a ja-JP request falls back to the English start page.
        HelpWindow w(rootText, {"ja-JP"});  // no Japanese pages: English
        QCOMPARE(w.browser()->documentTitle(), QStringLiteral("English"));
    }
    write(root / "ja" / "index.html", page("日本語", "<p>ja</p>"));
    // The first listed language that has pages wins. ja-JP is chosen after de-DE, but en-GB comes
    // before ja-JP and so wins. A language with no folder at all, like ko-KR, gets English.
    struct {
        QStringList languages;
        const char* title;
    } cases[] = {{{"de-DE", "ja-JP"}, "日本語"},
                 {{"fr-FR", "en-GB", "ja-JP"}, "English"},
                 {{"ko-KR"}, "English"}};
    for (const auto& c : cases) {
        HelpWindow w(rootText, c.languages);
        QCOMPARE(w.browser()->documentTitle(), QString::fromUtf8(c.title));
        QCOMPARE(w.windowTitle(), QStringLiteral("Vorenta Help"));
        QVERIFY(w.minimumSize() == QSize(480, 400));
    }
}

void HelpWindowTest::backForwardAndHomeFollowTheHistory() {
    vorenta::test::Sandbox box;
    const fs::path root = box.root() / "help";
    write(root / "en" / "index.html", page("Home", "<a href='two.html'>two</a>"));
    write(root / "en" / "two.html", page("Two", "<a href='../ja/three.html'>three</a>"));
    write(root / "ja" / "three.html", page("Three", "<p>across languages</p>"));
    HelpWindow w(QString::fromStdString(root.string()), {"en-US"});
    // The pair is back-enabled and forward-enabled, read fresh at each call.
    auto state = [&] {
        return std::make_pair(w.backAction()->isEnabled(), w.forwardAction()->isEnabled());
    };
    using S = std::pair<bool, bool>;
    QCOMPARE(state(), S(false, false));
    QVERIFY(w.homeAction()->isEnabled());
    // The source is resolved against the current page, as following the page's relative link
    // would, so the history gains an entry.
    w.browser()->setSource(w.browser()->source().resolved(QUrl("two.html")));
    QCOMPARE(w.browser()->documentTitle(), QStringLiteral("Two"));
    QCOMPARE(state(), S(true, false));
    // The link leaves the en folder for ja, and the history still records it like any other page.
    w.browser()->setSource(w.browser()->source().resolved(QUrl("../ja/three.html")));
    QCOMPARE(w.browser()->documentTitle(), QStringLiteral("Three"));
    w.backAction()->trigger();
    w.backAction()->trigger();
    QCOMPARE(w.browser()->documentTitle(), QStringLiteral("Home"));
    QCOMPARE(state(), S(false, true));
    w.forwardAction()->trigger();
    QCOMPARE(w.browser()->documentTitle(), QStringLiteral("Two"));
    QCOMPARE(state(), S(true, true));
    // Going home pushes the start page as a new step. Back stays available and forward is cleared.
    w.homeAction()->trigger();
    QCOMPARE(w.browser()->documentTitle(), QStringLiteral("Home"));
    QCOMPARE(state(), S(true, false));
}

void HelpWindowTest::toolbarItemsCarryTheirLabelsAndTips() {
    vorenta::test::Sandbox box;
    write(box.root() / "en" / "index.html", page("x", ""));
    // With an empty language list the window falls back to the en folder under the given root.
    HelpWindow w(QString::fromStdString(box.root().string()), {});
    struct {
        QAction* action;
        const char* id;
        const char* label;
        const char* tip;
    } cases[] = {{w.backAction(), "helpBack", "戻る", "戻る"},
                 {w.forwardAction(), "helpForward", "進む", "進む"},
                 {w.homeAction(), "helpHome", "ホーム", "ヘルプトップへ"}};
    for (const auto& c : cases) {
        QCOMPARE(c.action->objectName(), QString::fromUtf8(c.id));
        QCOMPARE(c.action->text(), QString::fromUtf8(c.label));
        QCOMPARE(c.action->toolTip(), QString::fromUtf8(c.tip));
        QVERIFY(!c.action->icon().isNull());
    }
}

// Every page of one language exists in the other, and every local link and style sheet of every
// page points at a file that is there.
void HelpWindowTest::shippedPagesExistInBothLanguagesAndTheirLinksResolve() {
    // VORENTA_SOURCE_DIR points this check at the help pages in the source tree, not at a sandbox.
    const QDir root(QStringLiteral(VORENTA_SOURCE_DIR "/resources/help"));
    QStringList pages[2];
    const char* languages[] = {"ja", "en"};
    for (int i = 0; i < 2; ++i) {
        QDir dir(root.filePath(QLatin1String(languages[i])));
        // Sorting by name makes the two lists comparable element by element.
        pages[i] = dir.entryList({"*.html"}, QDir::Files, QDir::Name);
        QVERIFY(pages[i].contains(QStringLiteral("index.html")));
    }
    QCOMPARE(pages[0], pages[1]);
    // The capture stops at a quote or '#'. A link to "page.html#part" is therefore checked as
    // "page.html", and a bare "#part" produces no match.
    const QRegularExpression link(QStringLiteral("(?:href|src)=[\"']([^\"'#]+)"));
    for (int i = 0; i < 2; ++i) {
        QDir dir(root.filePath(QLatin1String(languages[i])));
        for (const QString& name : pages[i]) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QString html = QString::fromUtf8(file.readAll());
            QVERIFY2(html.contains(QStringLiteral("<title>")), qPrintable(name));
            for (auto m = link.globalMatch(html); m.hasNext();) {
                const QString target = m.next().captured(1);
                // Links starting with "http" point outside the help folder and are not checked on
                // disk.
                if (target.startsWith(QLatin1String("http"))) continue;
                // Targets are resolved against the page's own language folder, so "../" links into
                // the other language must exist there too.
                QVERIFY2(QFileInfo::exists(dir.filePath(target)),
                         qPrintable(dir.filePath(name) + " → " + target));
            }
        }
    }
}

QTEST_MAIN(HelpWindowTest)
#include "HelpWindowTest.moc"
