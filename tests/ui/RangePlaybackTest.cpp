// Playback of a row's range: decoded by the FFmpeg reader, handed to the output (a recording
// fake here), ended at the range end, one playback at a time.
#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <cmath>

#include "TableTestSupport.h"
#include "playback/QtAudioOutput.h"
#include "playback/RangePlayer.h"
#include "table/TranscriptTableModel.h"

using namespace vorenta;

namespace {

// Share of the frames whose magnitude is below 0.01.
double silentShare(const DecodedAudio& a) {
    if (a.interleaved.empty()) return 0;
    size_t quiet = 0;
    for (float v : a.interleaved) quiet += std::abs(v) < 0.01f;
    return double(quiet) / double(a.interleaved.size());
}

}  // namespace

class RangePlaybackTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void playsExactlyTheRange_data();
    void playsExactlyTheRange();
    void stopsAtTheRangeEnd();
    void secondPlayReplacesTheFirst();
    void stopNamesItsSession();
    void problemsAreReportedAndTheEditorKeepsWorking();

private:
    std::unique_ptr<test::Sandbox> box_;
    std::filesystem::path tone_;  // 10 s: silent to 5 s, loud after
};

void RangePlaybackTest::initTestCase() {
    box_ = std::make_unique<test::Sandbox>();
    tone_ = test::halfSilentTone(box_->root(), 10);
}

void RangePlaybackTest::playsExactlyTheRange_data() {
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("end");
    QTest::addColumn<int>("frames");
    QTest::addColumn<double>("silent");  // expected silent share

    QTest::newRow("loud part") << 6.0 << 8.0 << 16000 << 0.0;
    QTest::newRow("silent part") << 1.0 << 2.5 << 12000 << 1.0;
    QTest::newRow("across the edge") << 4.5 << 5.5 << 8000 << 0.5;
    // Past the end of the audio: up to its end.
    QTest::newRow("past the end") << 9.5 << 12.0 << 4000 << 0.0;
}

void RangePlaybackTest::playsExactlyTheRange() {
    QFETCH(double, start);
    QFETCH(double, end);
    QFETCH(int, frames);
    QFETCH(double, silent);
    auto output = std::make_unique<test::RecordingOutput>();
    auto* out = output.get();
    ui::RangePlayer player(std::move(output));
    QVERIFY(player.play("s", tone_, start, end));
    QVERIFY(player.isPlaying());
    QTRY_COMPARE(out->started.size(), size_t(1));
    const DecodedAudio& a = out->started[0];
    QCOMPARE(a.sampleRate, 8000);
    QVERIFY2(std::abs(int(a.frames()) - frames) <= 1, qPrintable(QString::number(a.frames())));
    QVERIFY2(std::abs(silentShare(a) - silent) < 0.02, qPrintable(QString::number(silentShare(a))));
}

void RangePlaybackTest::stopsAtTheRangeEnd() {
    auto output = std::make_unique<test::RecordingOutput>();
    auto* out = output.get();
    ui::RangePlayer player(std::move(output));
    QSignalSpy finished(&player, &ui::RangePlayer::finished);
    QVERIFY(!player.play("s", tone_, 3.0, 3.0));  // an empty range plays nothing
    QVERIFY(!player.isPlaying());
    QVERIFY(player.play("s", tone_, 3.0, 4.0));
    QTRY_VERIFY(out->playing);
    out->playToEnd();
    QVERIFY(!player.isPlaying());
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished[0][0].toString(), QString("s"));
    QVERIFY(!player.sessions().activeSession());
}

void RangePlaybackTest::secondPlayReplacesTheFirst() {
    auto output = std::make_unique<test::RecordingOutput>();
    auto* out = output.get();
    ui::RangePlayer player(std::move(output));
    // Asked again before the first range was decoded: only the second one sounds.
    QVERIFY(player.play("a", tone_, 1.0, 2.0));
    QVERIFY(player.play("b", tone_, 6.0, 6.5));
    QTRY_COMPARE(out->started.size(), size_t(1));
    QTest::qWait(100);
    QCOMPARE(out->started.size(), size_t(1));
    QCOMPARE(int(out->started[0].frames()), 4000);
    QCOMPARE(*player.sessions().activeSession(), std::string("b"));
    // Asked again while the first one sounds: it is silenced before the next starts.
    const int stops = out->stops;
    QVERIFY(player.play("c", tone_, 2.0, 3.0));
    QVERIFY(out->stops > stops);
    QVERIFY(!out->playing);
    QTRY_COMPARE(out->started.size(), size_t(2));
    QCOMPARE(int(out->started[1].frames()), 8000);
    QVERIFY(out->playing);
}

void RangePlaybackTest::stopNamesItsSession() {
    auto output = std::make_unique<test::RecordingOutput>();
    auto* out = output.get();
    ui::RangePlayer player(std::move(output));
    QVERIFY(player.play("popover", tone_, 6.0, 7.0));
    QTRY_VERIFY(out->playing);
    player.stop("an older popover");
    QVERIFY(out->playing);
    player.stop("popover");
    QVERIFY(!out->playing);
    QVERIFY(!player.isPlaying());
    // A stop before the decode finished: nothing sounds afterwards.
    QVERIFY(player.play("x", tone_, 6.0, 7.0));
    player.stop();
    QTest::qWait(200);
    QCOMPARE(out->started.size(), size_t(1));
}

void RangePlaybackTest::problemsAreReportedAndTheEditorKeepsWorking() {
    test::EditorFixture f({test::row(1, 2, "a", "一行目"), test::row(6, 7, "b", "二行目")});
    f.widget->setAudioFile(tone_);
    f.output->refusal = QString::fromUtf8(ui::kNoAudioDeviceMessage);
    f.widget->playRow(1);
    QTRY_COMPARE(f.widget->lastNotice(), QString::fromUtf8(ui::kNoAudioDeviceMessage));
    QVERIFY(!f.widget->player()->isPlaying());
    QVERIFY(f.widget->model()->setData(f.widget->model()->index(0, 3), "編集できる"));
    QCOMPARE(f.rows()[0].text, std::string("編集できる"));

    // An unreadable file reports the reader's own message.
    f.output->refusal.clear();
    const auto broken = f.box.root() / "broken.wav";
    test::writeText(broken, "not audio");
    f.widget->setAudioFile(broken);
    QSignalSpy failed(f.widget->player(), &ui::RangePlayer::failed);
    f.widget->playRow(0);
    QTRY_COMPARE(failed.count(), 1);
    QVERIFY(!failed[0][0].toString().isEmpty());
    QCOMPARE(f.widget->lastNotice(), failed[0][0].toString());
    QVERIFY(f.output->started.empty());
}

QTEST_MAIN(RangePlaybackTest)
#include "RangePlaybackTest.moc"
