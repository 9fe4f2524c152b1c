/*
 * Runs the diarize subcommand of the CLI as a child process and checks its exit status, stderr and
 * stdout. Each test opens a Sandbox first. diarizeCli builds the command line and test::runProcess
 * returns its status, out and err. Bad command lines must give status 2 and input that is not
 * audio status 1, both with "エラー: " on stderr and nothing on stdout. A synthesized two-voice
 * recording must give well-formed RTTM lines naming exactly two speakers, for the default method
 * and both named methods.
 */
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "RunProcess.h"
#include "Sandbox.h"

namespace vorenta {
namespace {

// Arguments are pasted in unquoted, so callers pass paths through shellQuote.
std::string diarizeCli(const std::string& args) {
    return std::string(VORENTA_CLI) + " diarize " + args;
}

TEST(DiarizeCommandTest, WrongCommandLinesAreRefusedWithStatus2) {
    test::Sandbox box;
    // The cases are: no file, --method with no value, an unrecognised method name, two files, and
    // an unknown option.
    for (const char* args :
         {"", "a.wav --method", "a.wav --method pyannote", "a.wav b.wav", "a.wav --fast"}) {
        auto r = test::runProcess(diarizeCli(args));
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_NE(r.err.find("エラー: "), std::string::npos) << args;
        EXPECT_TRUE(r.out.empty()) << args;
    }
}

TEST(DiarizeCommandTest, AFileThatIsNotAudioFailsWithAJapaneseError) {
    test::Sandbox box;
    const auto file = box.tmp() / "memo.wav";
    test::writeText(file, "not audio at all");
    auto r = test::runProcess(diarizeCli(test::shellQuote(file.string())));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("エラー: "), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
}

TEST(DiarizeCommandTest, PrintsOneRttmLinePerTurnForBothMethods) {
    test::Sandbox box;
    // Two espeak-ng voices one after the other with a pause: a male voice, then a female one.
    const auto dir = box.tmp();
    const auto say = [&](const char* voice, const char* text, const char* name) {
        return "espeak-ng -v " + std::string(voice) + " -w " + (dir / name).string() + " " +
               test::shellQuote(text);
    };
    // All steps run as one shell line joined by &&, so any failing espeak-ng or sox step makes the
    // status non-zero. The silent gap file is one second long, and the last sox call joins a, gap
    // and b and resamples the result to 16000 Hz.
    const auto made = test::runProcess(
        say("en-us+m3", "Good morning, let us look at the numbers of the last quarter together.",
            "a.wav") +
        " && " +
        say("en+f3", "Thank you, the sales in the north went down by almost ten percent.",
            "b.wav") +
        " && sox -q -n -r 22050 -c 1 -b 16 " + (dir / "gap.wav").string() + " trim 0 1" +
        " && sox -q " + (dir / "a.wav").string() + " " + (dir / "gap.wav").string() + " " +
        (dir / "b.wav").string() + " -r 16000 " + (dir / "talk.wav").string());
    ASSERT_EQ(made.status, 0) << made.err << made.out;
    // The empty string runs with the default method.
    for (const char* method : {"", " --method vbx", " --method lseend"}) {
        auto r =
            test::runProcess(diarizeCli(test::shellQuote((dir / "talk.wav").string()) + method));
        ASSERT_EQ(r.status, 0) << method << r.err;
        // "talk" is the stem of talk.wav, the channel is 1, and the start and duration fields must
        // each have exactly three decimals.
        static const std::regex line(
            R"(SPEAKER talk 1 [0-9]+\.[0-9]{3} [0-9]+\.[0-9]{3} <NA> <NA> Person_[0-9]+ <NA> <NA>)");
        std::istringstream in(r.out);
        std::string l, labels;
        int count = 0;
        while (std::getline(in, l)) {
            EXPECT_TRUE(std::regex_match(l, line)) << method << ": " << l;
            ++count;
            // Takes the 8 characters from "Person_", for example "Person_1", and records each
            // label once in first-seen order. The expected "Person_1,Person_2," therefore requires
            // exactly two labels, with the first voice labelled 1.
            if (labels.find(l.substr(l.find("Person_"), 8)) == std::string::npos)
                labels += l.substr(l.find("Person_"), 8) + ",";
        }
        EXPECT_GE(count, 2) << method << r.out;
        EXPECT_EQ(labels, "Person_1,Person_2,") << method << r.out;
    }
}

}  // namespace
}  // namespace vorenta
