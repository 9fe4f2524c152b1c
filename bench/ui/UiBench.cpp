// The transcript editor's views under load, offscreen. Prints each measure with a reference
// measured in the same run (a plain QTableView over the same texts, typing into a bare text
// editor, reading the popover's peaks without any view) and the ratio between them.
//   scroll: a 10,000-row transcript opened, then scrolled a page at a time from top to bottom;
//           every step is one synchronous paint of the viewport (goal: none over 50 ms);
//   typing: keys typed into a text cell of that table (goal: 95th percentile ≤ 16 ms);
//   popover: a click on a time cell of a row an hour into a two-hour working copy until the
//           waveform is loaded and drawn (goal: ≤ 150 ms).
#include <QAbstractTableModel>
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "BenchSupport.h"
#include "core/Executor.h"
#include "core/RunServices.h"
#include "core/TranscriptionViewModel.h"
#include "editor/WaveformPeaks.h"
#include "playback/AudioOutput.h"
#include "table/EditorPrompts.h"
#include "table/TranscriptEditorWidget.h"
#include "table/TranscriptTableModel.h"
#include "table/TranscriptTableView.h"
#include "waveform/WaveformPopup.h"

using namespace vorenta;
using Clock = std::chrono::steady_clock;

namespace {

double msSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

struct Stats {
    double max = 0, p95 = 0, median = 0;
    size_t over50 = 0, count = 0;
};

Stats stats(std::vector<double> v) {
    if (v.empty()) return {};
    std::sort(v.begin(), v.end());
    const size_t over = size_t(std::count_if(v.begin(), v.end(), [](double x) { return x > 50; }));
    return {v.back(), v[std::min(v.size() - 1, v.size() * 95 / 100)], v[v.size() / 2], over,
            v.size()};
}

std::vector<SpeakerSegment> transcript(size_t n) {
    const char* sentence = "今日は会議の議事録を確認して、次の予定を決めます。";
    std::vector<SpeakerSegment> rows;
    rows.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        SpeakerSegment s = SpeakerSegment::make();
        s.speakerID = "S" + std::to_string(i % 5);
        s.speakerDisplayName = "話者" + std::to_string(i % 5 + 1);
        s.detectLanguage = "ja";
        s.startTime = double(i) * 0.7;
        s.endTime = s.startTime + 0.7;
        for (size_t k = 0; k <= i % 6; ++k) s.text += sentence;
        s.rawText = s.text;
        s.embedding = {float(i % 7), 1.0f, float(i % 3)};
        rows.push_back(std::move(s));
    }
    return rows;
}

class SilentOutput final : public ui::AudioOutput {
public:
    QString start(const DecodedAudio&) override { return {}; }
    void stop() override {}
};

class NoPrompts final : public ui::EditorPrompts {
public:
    void refuse(QWidget*, const QString&) override {}
    bool confirmDelete(QWidget*, const QString&) override { return false; }
};

// The reference table: texts only, no delegates, fixed row heights.
class PlainModel final : public QAbstractTableModel {
public:
    explicit PlainModel(const std::vector<SpeakerSegment>& rows) : rows_(rows) {}
    int rowCount(const QModelIndex& = {}) const override { return int(rows_.size()); }
    int columnCount(const QModelIndex& = {}) const override { return 4; }
    QVariant data(const QModelIndex& i, int role) const override {
        if (role != Qt::DisplayRole) return {};
        const auto& r = rows_[size_t(i.row())];
        switch (i.column()) {
            case 0:
                return QString::number(r.startTime);
            case 1:
                return QString::number(r.endTime);
            case 2:
                return QString::fromStdString(r.speakerDisplayName);
            default:
                return QString::fromStdString(r.text);
        }
    }

private:
    const std::vector<SpeakerSegment>& rows_;
};

// Scrolls `view` a page at a time to the bottom; the time of each step including its paint.
std::vector<double> scrollFrames(QAbstractItemView* view) {
    std::vector<double> frames;
    QScrollBar* bar = view->verticalScrollBar();
    bar->setValue(0);
    QCoreApplication::processEvents();
    while (true) {
        const int before = bar->value();
        const auto t0 = Clock::now();
        bar->setValue(before + view->viewport()->height());
        view->viewport()->repaint();
        QCoreApplication::processEvents();
        frames.push_back(msSince(t0));
        if (bar->value() == before || bar->value() >= bar->maximum()) break;
    }
    return frames;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const auto rows = transcript(10000);
    {
        // Load the Japanese fonts once, so neither table pays for it in its timing.
        QLabel warm(QString::fromUtf8("日本語の文字"));
        warm.grab();
    }

    QueueExecutor executor;
    ViewModelDependencies deps{executor,
                               makeRunServices(),
                               nullptr,
                               std::make_shared<SilentNotifier>(),
                               nullptr,
                               TranscriptionSettings{},
                               std::filesystem::path(VORENTA_BENCH_FIXTURES) / "no_cohort.json"};
    TranscriptionViewModel controller(std::move(deps), nullptr, nullptr);
    controller.setSegments(rows);

    // --- open and scroll ---
    auto t0 = Clock::now();
    ui::TranscriptEditorWidget widget(
        controller,
        ui::EditorServices{std::make_unique<SilentOutput>(), std::make_unique<NoPrompts>()});
    widget.resize(1000, 700);
    widget.show();
    widget.table()->viewport()->repaint();
    QCoreApplication::processEvents();
    const double openMs = msSince(t0);
    const auto frames = scrollFrames(widget.table());
    const Stats scroll = stats(frames);
    if (qEnvironmentVariableIsSet("VORENTA_BENCH_FRAMES"))
        for (size_t i = 0; i < frames.size(); ++i)
            if (frames[i] > 20) std::printf("  slow frame %zu: %.1f ms\n", i, frames[i]);

    PlainModel plain(rows);
    t0 = Clock::now();
    QTableView reference;
    reference.setModel(&plain);
    reference.setWordWrap(true);
    reference.resize(1000, 700);
    reference.show();
    reference.viewport()->repaint();
    QCoreApplication::processEvents();
    const double referenceOpenMs = msSince(t0);
    const Stats referenceScroll = stats(scrollFrames(&reference));
    reference.hide();

    std::printf("open 10,000 rows: %.1f ms (plain table %.1f ms, ratio %.2f)\n", openMs,
                referenceOpenMs, openMs / std::max(referenceOpenMs, 0.001));
    std::printf(
        "scroll per paint: max %.1f ms, p95 %.1f ms, median %.1f ms (plain table max "
        "%.1f, median %.1f; median ratio %.2f) — goal: max ≤ 50 ms: %s\n",
        scroll.max, scroll.p95, scroll.median, referenceScroll.max, referenceScroll.median,
        scroll.median / std::max(referenceScroll.median, 0.001),
        scroll.max <= 50 ? "met" : "MISSED");

    // --- typing in a text cell ---
    auto* view = widget.table();
    const QModelIndex cell = widget.model()->index(5000, 3);
    view->scrollTo(cell);
    view->setCurrentIndex(cell);
    view->edit(cell);
    QCoreApplication::processEvents();
    auto* editor = qobject_cast<QPlainTextEdit*>(view->indexWidget(cell));
    std::vector<double> keys, referenceKeys, fullRepaint;
    QPlainTextEdit bare;
    bare.setPlainText(widget.model()->index(5000, 3).data().toString());
    bare.resize(500, 60);
    bare.show();
    const char letters[] = "abcdefghij";
    for (int i = 0; i < 200 && editor; ++i) {
        t0 = Clock::now();
        // What the user waits for: the key handled and every repaint it caused.
        QTest::keyClick(editor, letters[i % 10]);
        QCoreApplication::sendPostedEvents();
        editor->viewport()->repaint();
        keys.push_back(msSince(t0));
        t0 = Clock::now();
        QTest::keyClick(&bare, letters[i % 10]);
        QCoreApplication::sendPostedEvents();
        bare.viewport()->repaint();
        referenceKeys.push_back(msSince(t0));
        if (i % 20 == 0) {
            t0 = Clock::now();
            view->viewport()->repaint();
            fullRepaint.push_back(msSince(t0));
        }
    }
    if (editor) QTest::keyClick(editor, Qt::Key_Return);
    const Stats typing = stats(keys), referenceTyping = stats(referenceKeys);
    std::printf("  (a full repaint of the table while editing: median %.1f ms)\n",
                stats(fullRepaint).median);
    std::printf(
        "typing per key: p95 %.2f ms, max %.2f ms (bare editor p95 %.2f ms; ratio %.2f) "
        "— goal: p95 ≤ 16 ms: %s\n",
        typing.p95, typing.max, referenceTyping.p95,
        typing.p95 / std::max(referenceTyping.p95, 0.001),
        editor && typing.p95 <= 16 ? "met" : "MISSED");

    // --- the popover on a two-hour working copy ---
    const auto audio = bench::twoHourWorkingCopy(std::filesystem::path(VORENTA_BENCH_FIXTURES));
    if (audio.empty()) {
        std::printf("popover: skipped (no working copy)\n");
        return 0;
    }
    widget.setAudioFile(audio);
    auto longRows = rows;
    longRows[5000].startTime = 3600.0;
    longRows[5000].endTime = 3603.5;
    controller.setSegments(longRows);
    std::vector<double> opens, reads;
    for (int i = 0; i < 5; ++i) {
        t0 = Clock::now();
        widget.openPopover(5000, editor::ColumnKind::startTime);
        while (!widget.popup() || !widget.popup()->isLoaded()) QCoreApplication::processEvents();
        widget.popup()->repaint();
        opens.push_back(msSince(t0));
        widget.popup()->close();
        QCoreApplication::processEvents();
        t0 = Clock::now();
        editor::loadPeaks(audio, 240, 3598.0, 3605.5);
        reads.push_back(msSince(t0));
    }
    const Stats popover = stats(opens), read = stats(reads);
    std::printf(
        "popover click to drawn: median %.1f ms, max %.1f ms (reading its peaks alone "
        "%.1f ms; ratio %.2f) — goal: ≤ 150 ms: %s\n",
        popover.median, popover.max, read.median, popover.median / std::max(read.median, 0.001),
        popover.max <= 150 ? "met" : "MISSED");
    return 0;
}
