// The reference pages in doc/ against the programs themselves: every example directive file
// is run through its program, and the program's page must list every prompt that the run
// printed, in the order printed, so that a page cannot fall behind its dialogue; and the
// lines the pages quote from runs on the demo's fit must be what those runs print now.
//
// What counts as a prompt: the last line a program prints before it waits for an answer,
// leaving aside the lines of an option list ("   n - text") and dash underlines. The prompt
// of answer k is found by giving the program only the first k-1 lines of the directive
// file: it prints the prompt, finds the stream at its end and stops with its premature-end
// message and status 1; the prompt is the last such line of what it printed. A line after
// which the program prints nothing new is the continuation of the answer before it (a
// free-form answer may go on over several lines) and has no prompt of its own. Last the
// whole file is run, which must end normally; its output files serve the examples after it
// (an evaluation reads the files of a fit), and each shortened run starts from links to
// them in a fresh folder, since some programs create files in the middle of the dialogue.
//
// How a page lists a prompt: the "## Dialogue" table holds one row per prompt; its second
// column gives the prompt in backticks. Prompts are upper case, so a run of lower-case
// letters in it stands for what the program fills in (a count, a variable's number, "3RD").
// A cell may hold several prompts in backticks: the variants of one prompt, or the lines of
// a prompt printed over two lines. The first column numbers the rows; rows numbered n.1,
// n.2, ... form group n, which the dialogue goes through again (per variable, per surface),
// so the next prompt may also be any row of the current group.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/program_job.hpp"

namespace {

namespace fs = std::filesystem;

// Every example directive file: the program that reads it and its reference page, in the
// order in which they run (an evaluation after the fit whose files it reads; the knot-subset
// fits after the knot files and the fitted data they start from).
struct Example {
    const char* directives;  // under examples/
    const char* program;     // a program of the suite
    const char* page;        // under doc/
};
const Example kExamples[] = {
    {"colorado_temperature.cmd", "fulfit", "fulfit.md"},
    {"rainfall.cmd", "fulfit", "fulfit.md"},
    {"colorado_evlist.cmd", "evlist", "evlist.md"},
    {"colorado_evgrid.cmd", "evgrid", "evgrid.md"},
    {"rainfall_knopik.cmd", "knopik", "knopik.md"},
    {"rainfall_knofit.cmd", "knofit", "knofit.md"},
    {"rainfall_knoput.cmd", "knoput", "knoput.md"},
    {"rainfall_knofit2.cmd", "knofit", "knofit.md"},
    {"rainfall_critab.cmd", "critab", "critab.md"},
    {"rainfall_knofit_critab.cmd", "critab", "critab.md"},
};

using testcommon::slurp;

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(' ');
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// Blanks trimmed and runs of blanks made one.
std::string squeeze(const std::string& s) {
    std::string out;
    for (char c : trim(s))
        if (c != ' ' || out.empty() || out.back() != ' ') out += c;
    return out;
}

// The executables of the programs that exist, from "name=path|name=path".
std::map<std::string, std::string> programs() {
    std::map<std::string, std::string> m;
    std::istringstream in(PROGRAM_PATHS);
    for (std::string entry; std::getline(in, entry, '|');) {
        const auto eq = entry.find('=');
        if (eq != std::string::npos) m[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    return m;
}

// The prompt in what a program printed before it waited: the last line that is neither
// blank, an option line nor a dash underline.
std::string last_prompt(const std::string& out) {
    const auto lines = split_lines(out);
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        const std::string t = trim(*it);
        if (t.empty() || t.find_first_not_of('-') == std::string::npos) continue;
        size_t i = 0;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
        if (i > 0 && t.compare(i, 3, " - ") == 0 && it->rfind("  ", 0) == 0) continue;
        return squeeze(t);
    }
    return "";
}

// True when `text` matches `pattern` whole: a blank in the pattern matches any number of
// blanks, a run of lower-case letters one or more characters other than a blank.
bool matches(const std::string& pattern, size_t p, const std::string& text, size_t t) {
    if (p == pattern.size()) return t == text.size();
    const char c = pattern[p];
    if (c == ' ') {
        while (t < text.size() && text[t] == ' ') ++t;
        return matches(pattern, p + 1, text, t);
    }
    if (c >= 'a' && c <= 'z') {
        size_t q = p;
        while (q < pattern.size() && pattern[q] >= 'a' && pattern[q] <= 'z') ++q;
        for (size_t end = t + 1; end <= text.size() && text[end - 1] != ' '; ++end)
            if (matches(pattern, q, text, end)) return true;
        return false;
    }
    return t < text.size() && text[t] == c && matches(pattern, p + 1, text, t + 1);
}

// One row of a page's dialogue table: its group ("" when it is asked once) and the prompts
// of its second column.
struct Row {
    std::string number, group;
    std::vector<std::string> prompts;
};

std::vector<Row> dialogue_rows(const std::string& page) {
    std::vector<Row> rows;
    bool in_section = false;
    for (const std::string& line : split_lines(page)) {
        if (line.rfind("## ", 0) == 0) in_section = line == "## Dialogue";
        if (!in_section || line.rfind("|", 0) != 0) continue;
        std::vector<std::string> cells;
        std::istringstream in(line.substr(1));
        for (std::string cell; std::getline(in, cell, '|');) cells.push_back(trim(cell));
        if (cells.size() < 2 || cells[0] == "#" || cells[0].find("---") != std::string::npos) continue;
        Row row;
        row.number = cells[0];
        if (const auto dot = row.number.find('.'); dot != std::string::npos) row.group = row.number.substr(0, dot);
        const std::string& cell = cells[1];
        for (size_t b = cell.find('`'); b != std::string::npos; b = cell.find('`', b + 1)) {
            const size_t e = cell.find('`', b + 1);
            if (e == std::string::npos) break;
            row.prompts.push_back(squeeze(cell.substr(b + 1, e - b - 1)));
            b = e;
        }
        rows.push_back(row);
    }
    return rows;
}

bool row_matches(const Row& row, const std::string& prompt) {
    for (const std::string& p : row.prompts)
        if (matches(p, 0, prompt, 0)) return true;
    return false;
}

// Follows the printed prompts through the rows. Returns "" when every prompt has its row in
// order, else what went wrong.
std::string follow(const std::vector<Row>& rows, const std::vector<std::string>& prompts) {
    long cur = -1;  // the row of the previous prompt
    for (const std::string& prompt : prompts) {
        long found = -1;
        if (cur >= 0 && !rows[cur].group.empty()) {
            // The rest of the current group, then the group again from its start.
            long first = cur, last = cur;
            while (first > 0 && rows[first - 1].group == rows[cur].group) --first;
            while (last + 1 < long(rows.size()) && rows[last + 1].group == rows[cur].group) ++last;
            for (long j = cur; j <= last && found < 0; ++j)
                if (row_matches(rows[j], prompt)) found = j;
            for (long j = first; j < cur && found < 0; ++j)
                if (row_matches(rows[j], prompt)) found = j;
            cur = last;
        }
        for (long j = cur + 1; j < long(rows.size()) && found < 0; ++j)
            if (row_matches(rows[j], prompt)) found = j;
        if (found < 0) {
            for (const Row& row : rows)
                if (row_matches(row, prompt)) return "prompt \"" + prompt + "\" is listed, but not in the order printed";
            return "prompt \"" + prompt + "\" is not listed";
        }
        cur = found;
    }
    return "";
}

using Outcome = testcommon::Result;

// Runs `exe` in `dir`, its streams passing through files there.
Outcome run(const std::string& exe, const fs::path& dir, const std::string& directives) {
    return testcommon::run_program(dir, dir, exe, directives);
}

// A fresh folder `to` holding a symbolic link to every regular file of `from`.
void fresh_links(const fs::path& from, const fs::path& to) {
    fs::remove_all(to);
    fs::create_directories(to);
    for (const auto& e : fs::directory_iterator(from))
        if (e.is_regular_file()) fs::create_symlink(e.path(), to / e.path().filename());
}

TEST(ReferencePages, ListEveryPromptOfEveryExampleInOrder) {
    const auto exes = programs();
    // A folder beside examples/, as the directive files name their data "../examples/...".
    const fs::path root = fs::path(::testing::TempDir()) / ("reference_pages_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "work");
    fs::create_directory_symlink(EXAMPLES_DIR, root / "examples");
    const fs::path work = root / "work", part = root / "part";

    for (const Example& ex : kExamples) {
        SCOPED_TRACE(std::string(ex.directives) + " through " + ex.program + ", page doc/" + ex.page);
        const auto exe = exes.find(ex.program);
        ASSERT_NE(exe, exes.end()) << "no such program";
        const std::string text = slurp(fs::path(EXAMPLES_DIR) / ex.directives);
        const auto answers = split_lines(text);
        ASSERT_FALSE(answers.empty());

        std::vector<std::string> prompts;
        std::string before;  // what the run with one answer fewer printed
        for (size_t k = 0; k < answers.size(); ++k) {
            std::string head;
            for (size_t i = 0; i < k; ++i) head += answers[i] + "\n";
            fresh_links(work, part);
            const Outcome r = run(exe->second, part, head);
            ASSERT_EQ(r.status, 1) << "after " << k << " answers the run did not stop\n" << r.err;
            ASSERT_NE(r.err.find("PREMATURE END"), std::string::npos)
                << "after " << k << " answers the run stopped otherwise: " << r.err;
            if (k > 0 && r.out == before) continue;  // the answer before goes on over this line
            before = r.out;
            prompts.push_back(last_prompt(r.out));
        }
        fs::remove_all(part);
        const Outcome whole = run(exe->second, work, text);
        ASSERT_EQ(whole.status, 0) << whole.err;

        const auto rows = dialogue_rows(slurp(fs::path(DOC_DIR) / ex.page));
        ASSERT_FALSE(rows.empty()) << "the page has no dialogue table";
        EXPECT_EQ(follow(rows, prompts), "");
    }
    fs::remove_all(root);
}

// Every directive file in examples/ is in the table above.
TEST(ReferencePages, EveryExampleDirectiveFileIsChecked) {
    for (const auto& e : fs::directory_iterator(EXAMPLES_DIR)) {
        if (e.path().extension() != ".cmd") continue;
        bool listed = false;
        for (const Example& ex : kExamples) listed = listed || e.path().filename() == ex.directives;
        EXPECT_TRUE(listed) << e.path().filename() << " is not checked against a reference page";
    }
}

// Whitespace runs, line ends included, made one blank: a quote may be indented or wrapped.
std::string squeeze_all(const std::string& s) {
    std::string out;
    for (char c : s) {
        const bool blank = c == ' ' || c == '\n' || c == '\t';
        if (!blank) out += c;
        else if (!out.empty() && out.back() != ' ') out += ' ';
    }
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// The first line of `text` that holds `key`, or the line `after` lines below it.
std::string line_with(const std::string& text, const std::string& key, size_t after = 0) {
    const auto lines = split_lines(text);
    for (size_t i = 0; i < lines.size(); ++i)
        if (squeeze(lines[i]).find(squeeze(key)) != std::string::npos)
            return i + after < lines.size() ? lines[i + after] : "";
    return "";
}

// The lines of a directive file with some of them replaced: line k (from 1) by the lines
// of `with[k]`.
std::string edited(const std::string& text, const std::map<size_t, std::vector<std::string>>& with) {
    std::string out;
    const auto ls = split_lines(text);
    for (size_t k = 1; k <= ls.size(); ++k) {
        const auto w = with.find(k);
        if (w == with.end()) out += ls[k - 1] + "\n";
        else
            for (const std::string& l : w->second) out += l + "\n";
    }
    return out;
}

// Records of blank-separated fields, as awk splits them.
std::vector<std::vector<std::string>> records(const std::string& text) {
    std::vector<std::vector<std::string>> rs;
    for (const std::string& line : split_lines(text)) {
        std::istringstream in(line);
        std::vector<std::string> fs;
        for (std::string f; in >> f;) fs.push_back(f);
        rs.push_back(fs);
    }
    return rs;
}

std::string joined(const std::vector<std::vector<std::string>>& rs) {
    std::string out;
    for (const auto& r : rs) {
        for (size_t i = 0; i < r.size(); ++i) out += (i ? " " : "") + r[i];
        out += "\n";
    }
    return out;
}

// The runs the pages quote, on the demo's precipitation fit, and the lines the pages quote
// from them: each quoted line must be what the run prints now, so that a change of the
// programs' figures shows here and the page is brought up to date.
TEST(ReferencePages, QuotedRunsPrintWhatThePagesQuote) {
    const auto exes = programs();
    for (const char* name : {"fulfit", "evlist", "evgrid"}) ASSERT_TRUE(exes.count(name)) << name;
    const fs::path root = fs::path(::testing::TempDir()) / ("quoted_runs_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "work");
    fs::create_directory_symlink(EXAMPLES_DIR, root / "examples");
    const fs::path work = root / "work";

    const std::string rainfall = slurp(fs::path(EXAMPLES_DIR) / "rainfall.cmd");
    const Outcome fit = run(exes.at("fulfit"), work, rainfall);
    ASSERT_EQ(fit.status, 0) << fit.err;
    // The first three stations (label, longitude, latitude, elevation), the first alone and
    // the driest alone; every tenth station held out for validation (its label, variables and
    // value), the others to fit.
    {
        std::ifstream data(fs::path(EXAMPLES_DIR) / "data/north_american_precipitation_fit.txt");
        std::ofstream pts(work / "pts.txt"), na1(work / "na1.txt"), fit9(work / "fit9.txt"), val(work / "val.txt"),
            dry(work / "dry.txt");
        std::string line;
        for (int k = 1; std::getline(data, line); ++k) {
            std::istringstream in(line);
            std::string label, lon, lat, elev, value;
            in >> label >> lon >> lat >> elev >> value;
            const std::string place = label + ' ' + lon + ' ' + lat + ' ' + elev;
            if (k <= 3) pts << place << '\n';
            if (k == 1) na1 << place << '\n';
            if (label == "NA1610") dry << place << '\n';
            if (k % 10 == 0) val << place << ' ' << value << '\n';
            else fit9 << line << '\n';
        }
    }
    auto answers = [](std::initializer_list<std::string> ls) { return testcommon::lines(ls); };
    struct Run {
        const char* program;
        std::string directives;
        const char* output;  // the output file whose lines are quoted, or "" for the transcript
    };
    const Run evlist_page{"evlist", answers({"rainfall.cof", "0", "1", "1", "rainfall.cov", "2", "", "pts.txt", "6", "", "pts.out", "0", ""}), ""};
    const Run evgrid_page{"evgrid",
                          answers({"rainfall.cof", "0", "1", "0", "rainfall.cov", "2", "", "0", "1", "-120 -100 1", "2",
                                   "40 50 1", "0", "0", "500", "0", "eg.xyz", ""}),
                          ""};
    // large-jobs: NA0001 on the fit's scale with model and prediction errors, and back-transformed.
    auto na1 = [&](const std::string& transform, const std::string& type) {
        return answers({"rainfall.cof", "0", transform, "1", "rainfall.cov", type, "", "na1.txt", "6", "",
                        "na1." + transform + type, "0", ""});
    };
    const Run na1_model{"evlist", na1("0", "1"), "na1.01"}, na1_pred{"evlist", na1("0", "2"), "na1.02"},
        na1_back{"evlist", na1("1", "2"), "na1.12"};
    // fulfit with the validation stations held out, and with elevation a spline variable and no
    // output files; the data list of the demo's fit itself.
    const Run validation{"fulfit",
                         edited(rainfall, {{17, {"fit9.txt"}}, {21, {""}}, {22, {""}}, {23, {""}}, {24, {""}},
                                           {25, {""}}, {26, {"val.txt", "200", "6", "", "val.lis"}}}),
                         ""};
    const Run elevation{"fulfit",
                        edited(rainfall, {{3, {"3"}}, {4, {"0"}}, {21, {""}}, {22, {""}}, {23, {""}}, {24, {""}}, {25, {""}}}),
                        ""};
    const Run fit_list{"", "", "rainfall.lis"};
    // evlist: NA0001 with model standard errors taken back; 95% prediction intervals at the
    // driest station, taken back and not; NA0001 under a fit of the logarithm.
    const Run na1_back_model{"evlist", na1("1", "1"), "na1.11"};
    auto dry = [&](const std::string& transform) {
        return Run{"evlist", answers({"rainfall.cof", "0", transform, "1", "rainfall.cov", "4", "", "dry.txt", "6", "",
                                      "dry." + transform, "0", ""}),
                   transform == "1" ? "dry.1" : "dry.0"};
    };
    const Run dry_back = dry("1"), dry_fit = dry("0");
    std::string log_fit;
    for (const std::string& line : split_lines(edited(rainfall, {{11, {"1"}}})))
        log_fit += (line.rfind("rainfall.", 0) == 0 ? "log." + line.substr(9) : line) + "\n";
    const Run log_model{"evlist", answers({"log.cof", "0", "0", "1", "log.cov", "1", "", "na1.txt", "6", "", "log.01", "0", ""}),
                        "log.01"},
        log_interval{"evlist", answers({"log.cof", "0", "1", "1", "log.cov", "3", "", "na1.txt", "6", "", "log.13", "0", ""}),
                     "log.13"};
    {
        const Outcome r = run(exes.at("fulfit"), work, log_fit);
        ASSERT_EQ(r.status, 0) << r.err;
    }

    struct Quote {
        const char* page;
        const Run* run;       // nullptr: the fit's transcript
        const char* key;      // the quoted line holds it
        size_t after;         // the line so many lines below the one holding `key` is quoted
    };
    const Quote quotes[] = {
        {"fulfit.md", nullptr, "SURF RHO NPTS ERROR SIGNAL", 1},
        {"fulfit.md", nullptr, "SURF GCV MSR VAR", 1},
        {"fulfit.md", nullptr, "SURF GML MSE VAR", 1},
        {"fulfit.md", nullptr, "SURF COVARIATES AND STANDARD ERRORS", 1},
        {"fulfit.md", nullptr, "RANKED ROOT MEAN SQUARE RESIDUALS FOR SURFACE", 1},
        {"fulfit.md", &validation, "VALIDATION STATISTICS", 3},
        {"fulfit.md", &validation, "VALIDATION OF TRANSFORMED VALUES", 3},
        {"evlist.md", &evlist_page, "SQUARE ROOT V1, V2, V3, SD =", 0},
        {"evlist.md", &evlist_page, "MEAN SURF VALUE", 0},
        {"evgrid.md", &evgrid_page, "SQUARE ROOT V1, V2, V3, SD =", 0},
        {"evgrid.md", &evgrid_page, "MEAN SURF VALUE", 0},
        {"large-jobs.md", &na1_model, "NA0001", 0},
        {"large-jobs.md", &na1_pred, "NA0001", 0},
        {"large-jobs.md", &na1_back, "NA0001", 0},
        {"large-jobs.md", &elevation, "SURF RHO NPTS ERROR SIGNAL", 1},
        {"large-jobs.md", &elevation, "SURF GCV MSR VAR", 1},
        {"large-jobs.md", &elevation, "APPROXIMATE UNTRANSFORMED STATISTICS", 3},
        {"file-layouts.md", &fit_list, "NA0001", 0},
        {"file-layouts.md", &fit_list, "NA0001", 1},
        {"file-layouts.md", &fit_list, "NA0001", 2},
        {"file-layouts.md", &fit_list, "NA0001", 3},
        {"file-layouts.md", &na1_back_model, "NA0001", 0},
        {"evlist.md", &dry_back, "NA1610", 0},
        {"evlist.md", &dry_fit, "NA1610", 0},
        {"evlist.md", &log_model, "NA0001", 0},
        {"evlist.md", &log_interval, "NA0001", 0},
    };
    std::map<const Run*, std::string> printed;  // each run once: its outputs are created new
    for (const Quote& q : quotes) {
        SCOPED_TRACE(std::string("doc/") + q.page + ": " + q.key);
        std::string text = fit.out;
        if (q.run != nullptr) {
            if (!printed.count(q.run)) {
                if (*q.run->program == '\0') {  // an output file of the demo's fit
                    printed[q.run] = slurp(work / q.run->output);
                } else {
                    const Outcome r = run(exes.at(q.run->program), work, q.run->directives);
                    ASSERT_EQ(r.status, 0) << r.err;
                    printed[q.run] = *q.run->output ? slurp(work / q.run->output) : r.out;
                }
            }
            text = printed[q.run];
        }
        const std::string line = squeeze(line_with(text, q.key, q.after));
        ASSERT_FALSE(line.empty()) << "the run printed no such line";
        EXPECT_NE(squeeze_all(slurp(fs::path(DOC_DIR) / q.page)).find(line), std::string::npos)
            << "the page does not quote what the run prints now: " << line;
    }

    // The data list's standard errors against evlist's model standard errors taken back, at
    // every station: the largest relative difference and its station, as the page's awk
    // prints them.
    {
        std::ofstream all(work / "all.pts");
        for (const auto& r : records(slurp(fs::path(EXAMPLES_DIR) / "data/north_american_precipitation_fit.txt")))
            all << r[0] << ' ' << r[1] << ' ' << r[2] << ' ' << r[3] << '\n';
    }
    const Outcome every = run(exes.at("evlist"), work,
                              answers({"rainfall.cof", "0", "1", "1", "rainfall.cov", "1", "", "all.pts", "6", "", "all.11", "0", ""}));
    ASSERT_EQ(every.status, 0) << every.err;
    const auto evaluated = records(slurp(work / "all.11")), listed = records(slurp(work / "rainfall.lis"));
    double largest = 0.0;
    size_t at = 0;
    for (size_t k = 1; k <= evaluated.size() && 5 * k - 1 <= listed.size(); ++k) {
        const double e = std::stod(evaluated[k - 1][2]), d = std::fabs(std::stod(listed[5 * k - 2][0]) - e) / e;
        if (d > largest) largest = d, at = k;
    }
    char figure[64];
    std::snprintf(figure, sizeof figure, "%.4f at station %zu", largest, at);
    EXPECT_NE(squeeze_all(slurp(fs::path(DOC_DIR) / "file-layouts.md")).find(figure), std::string::npos) << figure;
    fs::remove_all(root);
}

// The whole text of a page, its whitespace runs made one blank.
std::string page_text(const char* page) { return squeeze_all(slurp(fs::path(DOC_DIR) / page)); }

// The runs the guide and the pages quote on the synthetic points of bench/scattered_data.py
// (its shell function `scattered`), with the edits of the pages' awk commands made here: each
// quoted line or count must be what the programs print now.
TEST(ReferencePages, SyntheticRunsPrintWhatThePagesQuote) {
    const auto exes = programs();
    for (const char* name : {"fulfit", "knofit", "knopik", "knoput", "evlist"}) ASSERT_TRUE(exes.count(name)) << name;
    const fs::path script = fs::path(DOC_DIR).parent_path() / "bench/scattered_data.py";
    if (std::system("python3 -c '' > /dev/null 2>&1") != 0) GTEST_SKIP() << "no python3 to write the points";
    const fs::path work = fs::path(::testing::TempDir()) / ("synthetic_runs_" + std::to_string(::getpid()));
    fs::remove_all(work);
    fs::create_directories(work);
    for (const char* n : {"200", "1000"}) {
        const std::string cmd = "python3 '" + script.string() + "' " + n + " > '" + (work / ("d" + std::string(n) + ".txt")).string() + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    auto ok = [&](const char* program, const std::string& directives) {
        const Outcome r = run(exes.at(program), work, directives);
        EXPECT_EQ(r.status, 0) << program << ": " << r.err;
        return r.out;
    };
    // The pages' shell function `fit`: data file, relative variance count, dependent
    // variable transformation, the answer of row 2.
    auto fit = [](const std::string& file, const std::string& relvar, const std::string& trans, const std::string& row2) {
        return testcommon::lines({"counts", row2, "2", "0", "0", "0", "0 10", "0 10", trans, "2", "1", relvar, "1", "1",
                                  file, "300", "0", "", "", "", "", "", "", ""});
    };
    const auto pts = records(slurp(work / "d200.txt"));
    ASSERT_EQ(pts.size(), 200u);

    // Every tenth value made -9999: under the square root missing whatever row 2 answers.
    auto gaps = pts;
    for (size_t k = 10; k <= gaps.size(); k += 10) gaps[k - 1][2] = "-9999";
    std::ofstream(work / "gaps.txt") << joined(gaps);
    for (const char* row2 : {"0 -9999", "0 -9998"}) {
        SCOPED_TRACE(row2);
        const std::string line = squeeze(line_with(ok("fulfit", fit("gaps.txt", "0", "2", row2)), "SURF RHO NPTS", 1));
        EXPECT_NE(page_text("large-jobs.md").find(line), std::string::npos) << line;
    }

    // Knots on records of -9999, without a transformation and under the square root.
    std::string counts;
    for (const char* tr : {"0", "2"}) {
        const std::string knots = std::string("gaps") + tr + ".knots";
        ok("knopik", testcommon::lines({"2", "0", "0", "0", "0 10", "0 10", tr, "1", "0", "gaps.txt", "300", "0", "",
                                        knots, "", "60"}));
        int on_gaps = 0;
        for (const auto& r : records(slurp(work / knots)))
            if (!r.empty() && gaps[static_cast<size_t>(std::stoi(r[0]) - 1)][2] == "-9999") ++on_gaps;
        counts += " " + std::to_string(on_gaps);
    }
    EXPECT_NE(page_text("knopik.md").find("gaps.txt | wc -l; done" + counts + " Either"), std::string::npos) << counts;

    // Coordinate typos: a record beyond the upper limit of x and one below the lower of y,
    // passed over by the fit and by evlist.
    auto typo = pts;
    if (typo[6][0].rfind("8.", 0) == 0) typo[6][0] = "83." + typo[6][0].substr(2);
    typo[57][1] = "-" + typo[57][1];
    std::ofstream(work / "typo.txt") << joined(typo);
    const std::string typo_fit = ok("fulfit", fit("typo.txt", "0", "0", "0"));
    for (const char* key : {"NUMBER OF DATA POINTS READ", "NUMBER OF POINTS WITHIN LIMITS"}) {
        const std::string line = squeeze(line_with(typo_fit, key));
        EXPECT_NE(page_text("large-jobs.md").find(line), std::string::npos) << line;
    }
    std::string listed;
    for (size_t k = 1; k <= typo.size(); ++k) {
        const double x = std::stod(typo[k - 1][0]), y = std::stod(typo[k - 1][1]);
        if (!(x >= 0 && x <= 10 && y >= 0 && y <= 10)) listed += " " + std::to_string(k) + ": " + joined({typo[k - 1]});
    }
    EXPECT_NE(page_text("large-jobs.md").find(squeeze_all(listed)), std::string::npos) << listed;
    ok("fulfit", testcommon::lines({"counts", "0", "2", "0", "0", "0", "0 10", "0 10", "0", "2", "1", "0", "1", "1",
                                    "d200.txt", "300", "0", "", "", "", "c.cof", "", "", ""}));
    auto two = typo;
    for (auto& r : two) r.resize(2);
    std::ofstream(work / "typo.pts") << joined(two);
    const std::string typo_eval = ok("evlist", testcommon::lines({"c.cof", "0", "0", "", "typo.pts", "0", ""}));
    for (const char* key : {"NUMBER OF POINTS READ", "NUMBER OF POINTS WITHIN SURFACE LIMITS"}) {
        const std::string line = squeeze(line_with(typo_eval, key));
        EXPECT_NE(page_text("large-jobs.md").find(line), std::string::npos) << line;
    }

    // knoput from a knot-subset fit's large residual file, some of whose records are knots.
    {
        std::ofstream knots(work / "k100.txt");
        for (int k = 1; k <= 1000; k += 10) knots << std::string(6 - std::to_string(k).size(), ' ') << k << '\n';
    }
    ok("knofit", testcommon::lines({"put", "0", "2", "0", "0", "0", "0 10", "0 10", "0", "2", "1", "0", "1", "1",
                                    "d1000.txt", "1000", "0", "", "k100.txt", "100", "", "", "r.res", "", "", "", "", ""}));
    const auto res = records(slurp(work / "r.res"));
    long negative = 0;
    for (const auto& r : res) negative += !r.empty() && r[0][0] == '-';
    EXPECT_NE(page_text("knoput.md").find("| wc -l " + std::to_string(res.size()) + " " + std::to_string(negative) + " $"),
              std::string::npos)
        << res.size() << " records, " << negative << " of them knots";
    const std::string total = squeeze(line_with(ok("knoput", testcommon::lines({"k100.txt", "101", "0", "r.res", "100", "k200.txt"})),
                                                "NEW TOTAL NUMBER OF KNOTS"));
    EXPECT_NE(page_text("knoput.md").find(total), std::string::npos) << total;
    fs::remove_all(work);
}

// The checker itself: placeholders, groups and order, on a small table.
TEST(ReferencePages, CheckerFindsMissingAndMisorderedPrompts) {
    const std::string page =
        "## Dialogue\n| # | prompt (exact) | answer |\n|---|---|---|\n"
        "| 1 | `NUMBER OF SURFACES (AT LEAST m):` | |\n"
        "| 2.1 | `LIMITS FOR VARIABLE i:` | |\n"
        "| 2.2 | `ENTER n COEFFICIENT(S):` | |\n"
        "| 3 | `FILE NAME:` / `FILE NAME FOR SURFACE n:` | |\n"
        "## Files\n| 9 | `FILE NAME:` | |\n";
    const auto rows = dialogue_rows(page);
    ASSERT_EQ(rows.size(), 4u);
    struct Case {
        std::vector<std::string> prompts;
        bool ok;
    };
    const Case cases[] = {
        {{"NUMBER OF SURFACES (AT LEAST 1):", "LIMITS FOR VARIABLE 1:", "ENTER 1 COEFFICIENT(S):",
          "LIMITS FOR VARIABLE 2:", "LIMITS FOR VARIABLE 3:", "FILE NAME FOR SURFACE 12:"},
         true},
        {{"NUMBER OF SURFACES (AT LEAST 1):", "FILE NAME:"}, true},
        {{"FILE NAME:", "NUMBER OF SURFACES (AT LEAST 1):"}, false},               // out of order
        {{"NUMBER OF SURFACES (AT LEAST):"}, false},                               // placeholder needs a value
        {{"NUMBER OF SURFACES (AT LEAST 1):", "OUTPUT FILE NAME:"}, false},        // not listed
        {{"NUMBER OF SURFACES (AT LEAST 1):", "FILE NAME:", "FILE NAME:"}, false},  // asked once only
    };
    for (const Case& c : cases) EXPECT_EQ(follow(rows, c.prompts).empty(), c.ok) << c.prompts.back();
}

}  // namespace
