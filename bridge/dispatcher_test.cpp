/*
 * Drives a real Dispatcher through fake edges and checks who may call a command, which thread runs
 * its body and that one answer comes back. Each fixture call builds an InvokeRequest whose reply
 * feeds an Outcome. Inline work lands in FakeUi's queue and moves on only when a test calls
 * run_all, while task work runs on the dispatcher's own threads, so a test of an inline body must
 * call run_all before it waits for the answer. The CommandTable tests read the table alone, and
 * PendingTabTest calls a body directly, without a dispatcher.
 */
#include "bridge/dispatcher.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bridge/pending_tab.h"

namespace mirtel::bridge {
namespace {

using namespace std::chrono_literals;

// The shell's UI thread as the dispatcher sees it: closures wait until the test
// runs them, or are dropped when the shell refuses them.
struct FakeUi {
    std::vector<std::function<void()>> queue;
    bool refuse = false;

    UiPoster poster() {
        // The closure points back at this object, which must therefore stay in place and outlive
        // the dispatcher. When refuse is set, the job is destroyed unrun, and an unanswered reply
        // it owned rejects itself.
        return [this](std::function<void()> job) {
            if (!refuse) queue.push_back(std::move(job));
        };
    }
    void run_all() {
        // Takes the whole queue out first, so a job that posts another one does not grow the
        // vector being walked; the new job waits for the next run_all. The clear() is there
        // because a moved-from vector has no promised content.
        auto jobs = std::move(queue);
        queue.clear();
        for (auto& job : jobs) job();
    }
};

// One call's answer, waited for from any thread.
struct Outcome {
    std::promise<Answer> promise;
    // Built from promise, so it must stay declared after it.
    std::future<Answer> future = promise.get_future();
    // Counts every answer that reaches the sink, including ones the promise can't take, so a test
    // can prove there was exactly one.
    std::atomic<int> answers{0};

    AnswerSink sink() {
        return [this](Answer a) {
            // A second set_value would throw std::future_error. With two answers, the first sees 0
            // and fills the promise, the second sees 1 and is only counted, leaving answers at 2.
            if (answers++ == 0) promise.set_value(std::move(a));
        };
    }
    bool ready() const { return future.wait_for(0s) == std::future_status::ready; }
    // Call it once per outcome: std::future::get gives up the shared state. The 10 s limit makes a
    // lost answer show as a test failure.
    Answer get() {
        EXPECT_EQ(future.wait_for(10s), std::future_status::ready);
        return future.get();
    }
};

class DispatcherTest : public ::testing::Test {
  protected:
    FakeUi ui;
    std::vector<std::string> reports;
    std::mutex reports_mutex;
    // Declared last so that it is destroyed first: its destructor joins the workers while the
    // reports, the mutex and the fake UI they may still use exist. The lock is needed because a
    // report can come from a worker thread.
    Dispatcher dispatcher{{.post_ui = ui.poster(), .report = [this](std::string_view line) {
                               const std::lock_guard lock(reports_mutex);
                               reports.emplace_back(line);
                           }}};

    // Calls a command as the window of this label would; false when declined.
    bool call(std::string_view command, Payload args, std::string_view label, Outcome& outcome) {
        InvokeRequest request{.command = std::string(command),
                              .args = std::move(args),
                              .label = std::string(label),
                              .reply = InvokeReply(std::string(command), outcome.sink())};
        // std::move is only a cast and handle_invoke takes an rvalue reference, so a declined
        // request keeps its content and may still be read below.
        const bool taken = dispatcher.handle_invoke(std::move(request));
        if (!taken) {
            // Declined requests are left whole, for the caller to answer.
            EXPECT_TRUE(request.reply.pending()) << command;
            // Answers as the bridge would. Without it, the reply's destructor would send the
            // failure text instead of the not-found text.
            request.reply.reject(not_found_text(request.command));
        }
        return taken;
    }

    // For calls whose answer needs at most one round of the UI queue. The outcome is local, so
    // get() must have the answer before it goes out of scope.
    Answer call_and_run(std::string_view command, Payload args, std::string_view label) {
        Outcome outcome;
        call(command, std::move(args), label, outcome);
        ui.run_all();
        return outcome.get();
    }
};

// An accepted answer, or a rejection that isn't a string, comes back as JSON text, so the caller's
// comparison fails with something readable.
std::string reject_text(const Answer& a) {
    EXPECT_FALSE(a.ok) << a.value.dump();
    return a.value.is_string() ? a.value.get<std::string>() : a.value.dump();
}

TEST(CommandTable, NamesAreFoundExactlyAndColumnsMatchTheirPages) {
    for (const auto& row : COMMANDS) {
        // The pointer difference is the row's position in the table. A name listed twice would
        // fail here, since one lookup result can't equal two positions.
        EXPECT_EQ(command_index(row.name), &row - COMMANDS.data()) << row.name;
        // The AI popup's commands, and only they, start with "ai_" (ai_view is both).
        const bool ai_name = row.name.starts_with("ai_");
        if (row.name == "ai_view") {
            EXPECT_EQ(row.page, Page::Both);
        } else if (!ai_name || row.name == "ai_allow" || row.name == "ai_set_key" ||
                   row.name == "ai_test" || row.name == "ai_open_page") {
            // Reached by names without the prefix and by the four listed exceptions: get_view and
            // ai_test land here, ai_run goes to the branch below.
            EXPECT_EQ(row.page, Page::Settings) << row.name;
        } else {
            EXPECT_EQ(row.page, Page::Ai) << row.name;
        }
    }
    using namespace std::string_view_literals;
    // The sv suffix keeps the embedded NUL, so the last name is 9 characters long; as a plain C
    // string it would stop at 8 and match take_tab. The others cover case, stray spaces, the empty
    // name and a cut-off name.
    for (const std::string_view name : {"get_View"sv, "GET_VIEW"sv, "get_view "sv, " get_view"sv,
                                        ""sv, "get_vie"sv, "take_tab\0"sv}) {
        EXPECT_FALSE(command_index(name)) << name;
    }
}

TEST(CommandTable, RunsColumn) {
    std::vector<std::string_view> tasks, threads;
    for (const auto& row : COMMANDS) {
        if (row.runs == Runs::Task) tasks.push_back(row.name);
        if (row.runs == Runs::Thread) threads.push_back(row.name);
    }
    // The lists are compared in table order, so moving a row fails this test as well as changing
    // where it runs. Rows in neither list are not checked here.
    EXPECT_EQ(tasks, (std::vector<std::string_view>{
                         "import_macros", "export_macros", "check_update", "install_update",
                         "send_feedback", "account_view", "account_start", "account_verify",
                         "account_logout", "ai_test"}));
    EXPECT_EQ(threads,
              (std::vector<std::string_view>{"ai_run", "ai_compose", "ai_replace", "ai_dismiss"}));
}

TEST_F(DispatcherTest, LabelTimesColumnDecidesWhoMayCall) {
    for (const auto& row : COMMANDS) {
        for (const std::string_view label : {"settings", "ai", "Settings", "", "other"}) {
            Outcome outcome;
            // Page::Both passes both halves. The labels "Settings", "" and "other" match neither,
            // so every row must decline them.
            const bool expected = (label == "settings" && row.page != Page::Ai) ||
                                  (label == "ai" && row.page != Page::Settings);
            ASSERT_EQ(call(row.name, Json::object(), label, outcome), expected)
                << row.name << " from " << label;
            // Runs whatever an accepted call posted. get() then waits for the answer, whichever
            // thread it comes from.
            ui.run_all();
            // Nothing has a body here: an accepted call is the unbuilt rejection.
            EXPECT_EQ(reject_text(outcome.get()),
                      expected ? unbuilt_text(row.name) : not_found_text(row.name));
        }
    }
    // Neither a declined call nor a missing body counts as a failure to report.
    EXPECT_TRUE(reports.empty());
}

TEST_F(DispatcherTest, WrongCaseIsNotFound) {
    dispatcher.set_body("get_view", [](const Args&) -> Reply { return Json(1); });
    // The text repeats the name as the page wrote it, not the registered spelling.
    EXPECT_EQ(reject_text(call_and_run("get_View", Json::object(), "settings")),
              "Command get_View not found");
    EXPECT_TRUE(call_and_run("get_view", Json::object(), "settings").ok);
}

TEST_F(DispatcherTest, InlineBodiesRunOnTheUiThreadOnly) {
    // A plain int is enough: the body runs inside run_all, on the test's own thread.
    int runs = 0;
    dispatcher.set_body("get_view", [&](const Args&) -> Reply {
        ++runs;
        return Json{{"view", true}};
    });
    Outcome outcome;
    ASSERT_TRUE(call("get_view", Json(nullptr), "settings", outcome));
    EXPECT_EQ(runs, 0);  // waits for the UI thread
    EXPECT_FALSE(outcome.ready());
    ui.run_all();
    const auto answer = outcome.get();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.value, (Json{{"view", true}}));
}

struct ArgRow {
    const char* what;
    Payload args;
    std::string expected;  // "ok:<json>" or the rejection text (a prefix when it ends in '…')
};

// Each reader through a real call: preview_typing reads whatever the row's reader is.
TEST_F(DispatcherTest, ArgumentReadersAndTheirTexts) {
    using R = std::function<Reply(const Args&)>;
    // Turns a reader's result into a body's answer: an error becomes the rejection text and a
    // value becomes JSON. A value type that JSON can't be built from answers null, so such a
    // reader could only be checked for success.
    const auto as_reply = [](auto read) -> Reply {
        if (!read) return fail(std::move(read).error());
        if constexpr (requires { Json(*read); }) {
            return Json(*read);
        } else {
            return Json(nullptr);
        }
    };
    struct ReaderRows {
        const char* reader;
        R body;
        std::vector<ArgRow> rows;
    };
    // Expected values show the conversion as well as the acceptance: 540 read as a double comes
    // back as 540.0. The u32 limit is tested with 4294967296, which is 2^32 and one above the
    // largest value.
    const std::vector<ReaderRows> table = {
        {"text",
         [&](const Args& a) { return as_reply(a.text("keys")); },
         {
             {"present", Json{{"keys", "aa"}}, "ok:\"aa\""},
             {"missing", Json::object(),
              "invalid args `keys` for command `preview_typing`: command preview_typing missing "
              "required key keys"},
             {"no arguments at all", Json(nullptr),
              "invalid args `keys` for command `preview_typing`: command preview_typing missing "
              "required key keys"},
             {"other case", Json{{"Keys", "aa"}},
              "invalid args `keys` for command `preview_typing`: command preview_typing missing "
              "required key keys"},
             {"null", Json{{"keys", nullptr}},
              "invalid args `keys` for command `preview_typing`: invalid type: null, expected a "
              "string"},
             {"number", Json{{"keys", 5}},
              "invalid args `keys` for command `preview_typing`: invalid type: integer `5`, "
              "expected a string"},
             {"bytes", Bytes{"abc"},
              "invalid args `keys` for command `preview_typing`: command preview_typing expected "
              "a value for key keys but the IPC call used a bytes payload"},
             {"not an object", Json::array({1}),
              "invalid args `keys` for command `preview_typing`: invalid type: sequence, expected "
              "a map"},
         }},
        {"flag",
         [&](const Args& a) { return as_reply(a.flag("on")); },
         {
             {"true", Json{{"on", true}}, "ok:true"},
             {"string", Json{{"on", "true"}},
              "invalid args `on` for command `preview_typing`: invalid type: string \"true\", "
              "expected a boolean"},
         }},
        {"optional text",
         [&](const Args& a) {
             // Two layers: the outer result says whether the reading succeeded, the inner optional
             // whether there was a value. The marker "absent" keeps a missing or null key apart
             // from a real text.
             auto r = a.optional_text("task");
             if (!r) return Reply(fail(std::move(r).error()));
             return Reply(r->has_value() ? Json(**r) : Json("absent"));
         },
         {
             {"missing", Json::object(), "ok:\"absent\""},
             {"null", Json{{"task", nullptr}}, "ok:\"absent\""},
             {"present", Json{{"task", "fix"}}, "ok:\"fix\""},
             {"wrong type", Json{{"task", false}},
              "invalid args `task` for command `preview_typing`: invalid type: boolean `false`, "
              "expected a string"},
         }},
        {"texts",
         [&](const Args& a) { return as_reply(a.texts("path")); },
         {
             {"list", Json{{"path", Json::array({"typing", "method"})}},
              "ok:[\"typing\",\"method\"]"},
             {"one number in it", Json{{"path", Json::array({"typing", 1})}},
              "invalid args `path` for command `preview_typing`: invalid type: integer `1`, "
              "expected a string"},
             {"map", Json{{"path", Json::object()}},
              "invalid args `path` for command `preview_typing`: invalid type: map, expected a "
              "sequence"},
         }},
        {"macro rows",
         [&](const Args& a) {
             // One row of three strings comes back as the same nested array; a row of two rejects
             // the whole call, not just that row.
             auto r = a.macro_rows("entries");
             if (!r) return Reply(fail(std::move(r).error()));
             return Reply(Json(*r));
         },
         {
             {"rows", Json{{"entries", Json::array({Json::array({"vn", "Việt Nam", ""})})}},
              "ok:[[\"vn\",\"Việt Nam\",\"\"]]"},
             {"short row", Json{{"entries", Json::array({Json::array({"vn", "Việt Nam"})})}},
              "invalid args `entries` for command `preview_typing`: invalid length 2, expected a "
              "tuple of size 3"},
         }},
        {"u32",
         [&](const Args& a) { return as_reply(a.number<std::uint32_t>("n")); },
         {
             {"in range", Json{{"n", 7}}, "ok:7"},
             {"negative", Json{{"n", -1}},
              "invalid args `n` for command `preview_typing`: invalid value: integer `-1`, "
              "expected u32"},
             {"too large", Json{{"n", 4294967296LL}},
              "invalid args `n` for command `preview_typing`: invalid value: integer "
              "`4294967296`, expected u32"},
             {"fraction", Json{{"n", 1.5}},
              "invalid args `n` for command `preview_typing`: invalid type: floating point `1.5`, "
              "expected u32"},
         }},
        {"f64",
         [&](const Args& a) { return as_reply(a.number<double>("width")); },
         {
             {"integer", Json{{"width", 540}}, "ok:540.0"},
             {"text", Json{{"width", "540"}},
              "invalid args `width` for command `preview_typing`: invalid type: string \"540\", "
              "expected f64"},
         }},
        {"optional value",
         [&](const Args& a) {
             // A missing key and an explicit null both give an empty optional, hence "removed" for
             // either; an object passes through unchanged.
             auto r = a.optional_value("value");
             if (!r) return Reply(fail(std::move(r).error()));
             return Reply(r->has_value() ? **r : Json("removed"));
         },
         {
             {"missing means remove", Json{{"path", Json::array({"typing"})}}, "ok:\"removed\""},
             {"null means remove", Json{{"value", nullptr}}, "ok:\"removed\""},
             {"any value", Json{{"value", Json{{"a", 1}}}}, "ok:{\"a\":1}"},
         }},
    };
    for (const auto& reader : table) {
        // Replaces the previous reader's body under the same command name, which is why every
        // expected text names preview_typing. No call is in flight here, because each call_and_run
        // has returned with its answer.
        dispatcher.set_body("preview_typing", reader.body);
        for (const auto& row : reader.rows) {
            const auto answer = call_and_run("preview_typing", row.args, "settings");
            // The prefix keeps a successful string apart from a rejection with the same words.
            // dump() adds the quotes, so the text aa is expected as ok:"aa".
            const auto got = answer.ok ? "ok:" + answer.value.dump() : reject_text(answer);
            EXPECT_EQ(got, row.expected) << reader.reader << ": " << row.what;
        }
    }
}

TEST_F(DispatcherTest, AThrowingBodyRejectsAndIsReported) {
    // The exception's own text, "boom", must appear neither in the answer nor in the report.
    dispatcher.set_body("get_view", [](const Args&) -> Reply { throw std::runtime_error("boom"); });
    EXPECT_EQ(reject_text(call_and_run("get_view", Json::object(), "settings")),
              "Lỗi trong get_view; tiếp tục.");
    EXPECT_EQ(reports, std::vector<std::string>{"Lỗi trong get_view; tiếp tục."});
}

TEST_F(DispatcherTest, AReplyNeverSentRejectsOnce) {
    // The body drops the reply it took; so does a shell that refuses the closure.
    dispatcher.set_late_body("ai_close", [](const Args&, InvokeReply&& reply) {
        // Moving takes the sink out of the dispatcher's reply, so the rejection comes from this
        // local's destructor when the body returns.
        InvokeReply dropped = std::move(reply);
    });
    Outcome outcome;
    ASSERT_TRUE(call("ai_close", Json::object(), "ai", outcome));
    ui.run_all();
    EXPECT_EQ(reject_text(outcome.get()), "Lỗi trong ai_close; tiếp tục.");
    // The dispatcher must not add an answer of its own after the body lost the reply.
    EXPECT_EQ(outcome.answers, 1);

    // Now the closure is destroyed without running, so the body is never entered and run_all finds
    // an empty queue.
    ui.refuse = true;
    EXPECT_EQ(reject_text(call_and_run("ai_close", Json::object(), "ai")),
              "Lỗi trong ai_close; tiếp tục.");
    // One report for each lost reply. They arrive here and not in report_to_log, the default of
    // the replies that call() builds, so the dispatcher's reporter must have been put in its
    // place.
    EXPECT_EQ(reports.size(), 2u);
}

TEST_F(DispatcherTest, ALateReplyAnswersOnceFromAnotherThread) {
    std::thread later;
    dispatcher.set_late_body("ai_run", [&](const Args&, InvokeReply&& reply) {
        // The lambda must be mutable, since answering changes the reply it owns.
        later = std::thread([r = std::move(reply)]() mutable {
            r.resolve(nullptr);
            r.reject("ignored: answered already");
        });
    });
    Outcome outcome;
    ASSERT_TRUE(call("ai_run", Json::object(), "ai", outcome));
    ui.run_all();
    const auto answer = outcome.get();
    // Joining before the count is read makes sure the ignored reject has already run. A
    // std::thread still joinable at its destructor would end the process.
    later.join();
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(outcome.answers, 1);
    EXPECT_TRUE(reports.empty());
}

TEST_F(DispatcherTest, TaskBodiesRunOnWorkersWithoutTheUiThread) {
    // Two tasks wait for each other: they only finish if both workers run them at once.
    std::promise<void> first_in, second_in;
    auto first = first_in.get_future().share();
    auto second = second_in.get_future().share();
    std::atomic<int> entered{0};
    std::mutex ids_mutex;
    std::vector<std::thread::id> ids;
    dispatcher.set_body("check_update", [&](const Args&) -> Reply {
        {
            const std::lock_guard lock(ids_mutex);
            ids.push_back(std::this_thread::get_id());
        }
        // The first task in sees 0, opens first_in and waits for second_in; the other sees 1,
        // opens second_in and finds first_in open. With a single worker the first would wait out
        // its 10 s and reject with "alone".
        if (entered++ == 0) {
            first_in.set_value();
            if (second.wait_for(10s) != std::future_status::ready)
                return fail(std::string("alone"));
        } else {
            second_in.set_value();
            if (first.wait_for(10s) != std::future_status::ready) return fail(std::string("alone"));
        }
        return Json{{"state", "idle"}};
    });
    Outcome a, b;
    ASSERT_TRUE(call("check_update", Json::object(), "settings", a));
    ASSERT_TRUE(call("check_update", Json::object(), "settings", b));
    // Task calls must not pass through the UI poster, and run_all is never called in this test.
    EXPECT_TRUE(ui.queue.empty());
    EXPECT_TRUE(a.get().ok);
    EXPECT_TRUE(b.get().ok);
    // Read without the lock: both answers are in, and each body stored its id before it answered.
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_NE(ids[0], ids[1]);
    EXPECT_NE(ids[0], std::this_thread::get_id());
}

TEST_F(DispatcherTest, ASlowTaskDoesNotHoldUpInlineCalls) {
    std::promise<void> release;
    // A shared_future can be copied, which the std::function holding the body requires of its
    // captures; a plain future can't be.
    auto released = release.get_future().share();
    dispatcher.set_body("check_update", [released](const Args&) -> Reply {
        released.wait();
        return Json("checked");
    });
    dispatcher.set_body("get_view", [](const Args&) -> Reply { return Json("view"); });
    Outcome slow;
    ASSERT_TRUE(call("check_update", Json::object(), "settings", slow));
    EXPECT_EQ(call_and_run("get_view", Json::object(), "settings").value, Json("view"));
    // The worker is still blocked in released.wait(), so the inline answer above came while the
    // task was unfinished.
    EXPECT_FALSE(slow.ready());
    release.set_value();
    EXPECT_EQ(slow.get().value, Json("checked"));
}

TEST(PendingTabTest, TakeTabRepliesTheLatestRequestOnce) {
    PendingTab pending;
    const Body take_tab = take_tab_body(pending);
    const Payload none = Json::object();
    const Args args("take_tab", none);
    EXPECT_EQ(*take_tab(args), Json(nullptr));
    pending.store("ai");
    // Overwrites "ai", which is never delivered: one slot is kept, not a queue.
    pending.store("about:feedback");
    EXPECT_EQ(*take_tab(args), Json("about:feedback"));
    // The take before this one emptied the slot, so the answer is null again.
    EXPECT_EQ(*take_tab(args), Json(nullptr));
    // Stores from another thread; the join puts the store before the next take.
    std::thread([&] { pending.store("account"); }).join();
    EXPECT_EQ(*take_tab(args), Json("account"));
}

TEST_F(DispatcherTest, RegisteredTakeTabReadsThePendingTab) {
    register_bridge_bodies(dispatcher);
    // PENDING_TAB is shared by the whole process, so a value left by another test is thrown away
    // first.
    PENDING_TAB.take();
    store_pending_tab("account");
    EXPECT_EQ(call_and_run("take_tab", Json::object(), "settings").value, Json("account"));
    EXPECT_EQ(reject_text(call_and_run("take_tab", Json::object(), "ai")),
              "Command take_tab not found");
    // Null because the first call took the tab.
    EXPECT_EQ(call_and_run("take_tab", Json::object(), "settings").value, Json(nullptr));
}

TEST(DispatcherSetup, RegisteringAnUnknownNameIsRefused) {
    // An empty poster is enough here, as no call is ever made.
    Dispatcher d({.post_ui = nullptr});
    EXPECT_THROW(d.set_body("get_View", [](const Args&) -> Reply { return Json(); }),
                 std::logic_error);
}

}  // namespace
}  // namespace mirtel::bridge
