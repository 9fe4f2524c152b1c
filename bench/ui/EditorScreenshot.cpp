// Shows the transcript editor with a small sample transcript in a window, the search bar open on
// a term and then the waveform popover open on a row, and saves a picture of each
// (QWidget::grab) for a person to look at. Run under xvfb-run (or any display):
//   bench_ui_screenshot OUT_DIR AUDIO_FILE
#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <cstdio>
#include <filesystem>

#include "core/Executor.h"
#include "core/RunServices.h"
#include "core/TranscriptionViewModel.h"
#include "search/SearchBar.h"
#include "table/TranscriptEditorWidget.h"
#include "waveform/WaveformPopup.h"

using namespace vorenta;

namespace {

// Each segment's text and rawText start out the same, and the embedding is moved in. The third
// row, for example, gets {0.7, 0.7, 0}, and the S3 row gets an empty embedding and the manual-edit
// flag.
SpeakerSegment sample(double start, double end, const char* id, const char* name, const char* text,
                      std::vector<float> embedding, bool manual = false) {
    SpeakerSegment s = SpeakerSegment::make();
    s.speakerID = id;
    s.speakerDisplayName = name;
    s.detectLanguage = "ja";
    s.startTime = start;
    s.endTime = end;
    s.text = s.rawText = text;
    s.embedding = std::move(embedding);
    s.isSpeakerManuallyEdited = manual;
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Both the output directory and the audio file are required. With fewer arguments the program
    // exits with status 2.
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUT_DIR AUDIO_FILE\n", argv[0]);
        return 2;
    }
    const std::filesystem::path out = argv[1];
    QueueExecutor executor;
    // The settings path puts no_cohort.json inside the output directory.
    ViewModelDependencies deps{executor,
                               makeRunServices(),
                               nullptr,
                               std::make_shared<SilentNotifier>(),
                               nullptr,
                               TranscriptionSettings{},
                               out / "no_cohort.json"};
    TranscriptionViewModel controller(std::move(deps), nullptr, nullptr);
    // There are six back-to-back segments from 0 to 26 s with three speakers. The search term used
    // later appears only in the rows starting at 4.2 s and 18.0 s.
    controller.setSegments({
        sample(0.0, 4.2, "S1", "佐藤", "おはようございます。それでは定例会議を始めます。",
               {1, 0, 0}),
        sample(4.2, 9.8, "S2", "鈴木",
               "先週の議事録を確認しました。予算の件は、来月までに見直すことになっています。"
               "担当者からの報告を待っている状態です。",
               {0, 1, 0}),
        sample(9.8, 12.5, "S1", "佐藤", "ありがとうございます。", {0.7f, 0.7f, 0}),
        sample(12.5, 18.0, "S3", "田中", "Apple の新しい資料は共有フォルダにあります。", {}, true),
        sample(18.0, 21.3, "S2", "鈴木", "承知しました。確認しておきます。", {0.2f, 1, 0}),
        sample(21.3, 26.0, "S1", "佐藤", "次の議題に移ります。", {1, 0.1f, 0}),
    });
    QWidget window;
    window.setWindowTitle("Vorenta");
    // The editor is parented to the window, so the window deletes it.
    auto* editor = new ui::TranscriptEditorWidget(controller, &window);
    editor->setAudioFile(std::filesystem::path(argv[2]));
    editor->resize(980, 420);
    window.resize(980, 420);
    window.show();

    // Each step waits on a nested timer, giving about 2.1 s in all. The search bar gets 300 ms to
    // show and then 300 ms to highlight before the first grab. The popover gets 1500 ms to load
    // before the second grab.
    QTimer::singleShot(300, [&] {
        editor->showSearchBar();
        editor->searchBar()->field()->setText("確認");
        QTimer::singleShot(300, [&] {
            window.grab().save(QString::fromStdString((out / "editor-search.png").string()));
            // The search bar is closed first so that the second picture shows only the popover.
            editor->closeSearchBar();
            // Row 1 is the segment from 4.2 s to 9.8 s.
            editor->openPopover(1, editor::ColumnKind::startTime);
            QTimer::singleShot(1500, [&] {
                // The popover is its own window: draw it onto the window's picture where it sits.
                QPixmap shot = window.grab();
                // With no popup, only the window itself is saved.
                if (auto* popup = editor->popup()) {
                    if (qEnvironmentVariableIsSet("VORENTA_SHOT_DEBUG"))
                        for (QWidget* w : popup->findChildren<QWidget*>())
                            std::fprintf(stderr, "%s %d,%d %dx%d\n", w->metaObject()->className(),
                                         w->x(), w->y(), w->width(), w->height());
                    QPainter p(&shot);
                    // A top-level popup's pos() is in screen coordinates, so it is mapped into the
                    // window's coordinates before drawing.
                    p.drawPixmap(window.mapFromGlobal(popup->pos()), popup->grab());
                }
                shot.save(QString::fromStdString((out / "editor-popover.png").string()));
                // Quitting makes app.exec() return and ends the program.
                app.quit();
            });
        });
    });
    return app.exec();
}
