/*
 * Builds a harness around a real ConfigurationComponent. Probe acts as its controller,
 * configurable and statistics producer, and turns every call it gets into a text event in a shared
 * Journal. WatchedComponent adds startup, shutdown and destruction events to the real component,
 * and Rules lets a test choose the validation result. Runner starts each component's scheduler on
 * its own thread and returns once that component's "started" event appears; find_interface can
 * then fetch its interfaces from the repository. ComponentFixture ties these together: a test
 * writes a config file, calls start_component, then waits on journal events and log text, and
 * TearDown stops the component before the probe and joins both threads.
 */
#pragma once

// A real configuration component on its own scheduler thread, driven by a
// probe component (controller and configurable) on another, and a blocking
// line client for the console; every wait is bounded.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/ConfigItemList.h"
#include "components/Configurable_T.h"
#include "components/ConfigurationComponent.h"
#include "components/Configurer.h"
#include "components/Controllable.h"
#include "components/Controller_T.h"
#include "components/PerformanceStatisticsProducer_T.h"
#include "components/StatisticArray.h"
#include "framework/Repository.h"
#include "platform/Thread.h"
#include "tests/framework/LogFixture.h"
#include "tests/framework/runtime/RuntimeTestSupport.h"
#include "tests/support/TestPorts.h"

namespace configtest {

// What the probe saw, in order.
struct Journal {
    // Events are added only through signal.change and read under signal's mutex, because the
    // probe's thread and the component's thread both append while the test thread reads.
    runtime_test::Signal signal;
    // Events are kept in arrival order. Tests take the current size as a start index for later
    // waits, so they rely on the list only growing within one run.
    std::vector<std::string> events;
    // The destructors of Probe and WatchedComponent set these flags; stop_all checks them after
    // joining a thread to confirm the component object was really destroyed.
    bool probe_gone = false;
    bool component_gone = false;

    void add(const std::string& event) {
        signal.change([&] { events.push_back(event); });
    }
    // Returns a copy taken under the lock, so the caller can iterate or take its size while the
    // component threads keep appending.
    std::vector<std::string> snapshot() {
        std::lock_guard<std::mutex> lock(signal.mutex());
        return events;
    }
    // Waits for an event with this prefix; returns the first such event
    // from position `from` on, or "" after the bounded wait.
    std::string wait_for(const std::string& prefix, size_t from = 0) {
        std::string found;
        // The predicate rescans from `from` each time it runs, and rfind(prefix, 0) == 0 is a
        // prefix test. For example, with events {"state Probe:A>B", "state Probe:B>C"} and from =
        // 1, wait_for("state ", 1) returns "state Probe:B>C".
        signal.wait_for([&] {
            for (size_t i = from; i < events.size(); ++i) {
                if (events[i].rfind(prefix, 0) == 0) {
                    found = events[i];
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    // Counts matching events over the whole journal, not from an index, so a test can check that
    // exactly one answer came in total.
    size_t count(const std::string& prefix) {
        std::lock_guard<std::mutex> lock(signal.mutex());
        size_t n = 0;
        for (const std::string& e : events) {
            n += e.rfind(prefix, 0) == 0 ? 1 : 0;
        }
        return n;
    }
};

// Joins with commas and no trailing comma; {"a","b"} gives "a,b" and an empty list gives "", which
// is why an empty request journals "configure Probe:|1|1|".
inline std::string join(const std::list<std::string>& names) {
    std::string out;
    for (const std::string& n : names) {
        out += (out.empty() ? "" : ",") + n;
    }
    return out;
}

// Controller and configurable of the tests; journals everything it is told.
// Events: "state <tag>:<old>><new>", "register <tag>:<state>",
// "configure <tag>:<names>|<all found>|<valid>|<name=value,...>",
// "apply <tag>:<names>|<name=value,...>".
class Probe : public ONX::CommandConsumer {
public:
    // The name doubles as the journal tag, so two probes such as "Probe" and "Other" can share one
    // journal and still be told apart.
    Probe(const std::string& name, Journal& journal)
        : ONX::CommandConsumer(name, true, 0), m_journal(journal), m_tag(name) {}

    // A null notifier adds " (no notifier)" and a false flag adds " false". reached() compares
    // everything after the first '>' with the state name, so either suffix keeps that event from
    // matching.
    void state_change_notification(ONX::SmartPointer<PLUV::Controllable> notifier,
                                   std::string old_state, std::string new_state, bool flag) {
        m_journal.add("state " + m_tag + ":" + old_state + ">" + new_state +
                      (notifier.get() != nullptr ? "" : " (no notifier)") + (flag ? "" : " false"));
    }
    // The event records the state the controllable reports at registration and its name, for
    // example "register Other:LOADED_DISCONNECTED Controllable".
    void register_controllable(ONX::SmartPointer<PLUV::Controllable> c, std::string state) {
        m_journal.add("register " + m_tag + ":" + state + " " + c->get_name());
    }
    // Both controller notifications are accepted and not journaled; a test calls them only to show
    // that they return.
    void first_controllable_notification(ONX::SmartPointer<PLUV::Controllable>) {}
    void second_controllable_notification(ONX::SmartPointer<PLUV::Controllable>) {}
    // Example: names {"kpx.a","missing"}, all_found false, valid true and one item kpx.a=1 give
    // "configure Probe:kpx.a,missing|0|1|kpx.a=1".
    void configure(std::list<std::string> names, ONX::SmartPointer<PLUV::ConfigItemList> items,
                   bool all_found, bool valid) {
        m_journal.add("configure " + m_tag + ":" + join(names) + "|" + (all_found ? "1" : "0") +
                      "|" + (valid ? "1" : "0") + "|" + dump(*items));
    }
    // The tests expect count 1 for category 1 and 0 for category 2, so the journaled number shows
    // whether the added statistic was kept for that category.
    void get_statistics(int category) {
        PLUV::StatisticArray array(category, get_name().c_str(), 0);
        array.add_integer_statistic("LINES", 1, 3);
        m_journal.add("statistics " + m_tag + ":" + std::to_string(array.get_count()));
    }
    void apply_dynamic_config(std::list<std::string> names,
                              ONX::SmartPointer<PLUV::ConfigItemList> items) {
        m_journal.add("apply " + m_tag + ":" + join(names) + "|" + dump(*items));
    }

    // Lists name=value pairs in the list's own order, separated by commas; an empty list gives "".
    static std::string dump(const PLUV::ConfigItemList& items) {
        std::string out;
        for (const PLUV::ConfigItem& item : items.items()) {
            out += (out.empty() ? "" : ",") + item.get_name() + "=" + item.get_string_value();
        }
        return out;
    }

protected:
    // The destructor is protected, so a test cannot delete the probe itself; the flag is set under
    // the lock so that stop_all reads a settled value after the join.
    ~Probe() override {
        m_journal.signal.change([&] { m_journal.probe_gone = true; });
    }
    // Tests look these interfaces up by these exact names. "ProbeController" is also used as an
    // example of a registered interface that is not a Configurable.
    ONX::InterfaceMap create_interfaces() override {
        ONX::InterfaceMap map;
        map["ProbeController"] = new PLUV::Controller_T<Probe>(this, "ProbeController");
        map["ProbeConfig"] = new PLUV::Configurable_T<Probe>(this, "ProbeConfig");
        map["ProbeStats"] = new PLUV::PerformanceStatisticsProducer_T<Probe>(this, "ProbeStats");
        return map;
    }
    // Runner::run waits for this event, so once it is journaled the probe's interfaces are ready
    // to fetch.
    void process_startup() override { m_journal.add("started " + m_tag); }
    void process_shutdown() override {}
    void process_unhandled_exception(ONX::Exception&) override {}

private:
    Journal& m_journal;
    std::string m_tag;
};

class WatchedComponent : public PLUV::ConfigurationComponent {
public:
    // Forwards every argument to the real component and only adds journaling. The file system
    // parameter lets a test supply its own instead of the real one.
    WatchedComponent(ONX::SmartPointer<PLUV::Controller> controller, bool force_file,
                     bool backup_on_load, Journal& journal,
                     platform::FileSystem& files = platform::FileSystem::system())
        : PLUV::ConfigurationComponent(controller, force_file, backup_on_load, files),
          m_journal(journal) {}

protected:
    // The flag is set under the lock, so stop_all can check it right after the join.
    ~WatchedComponent() override {
        m_journal.signal.change([&] { m_journal.component_gone = true; });
    }
    // The base startup runs first, so "started ConfigurationComponent" means the real startup,
    // including registering its interfaces, has finished when Runner::run returns.
    void process_startup() override {
        PLUV::ConfigurationComponent::process_startup();
        m_journal.add("started ConfigurationComponent");
    }
    // The event is journaled before the base shutdown runs, so it appears even if that shutdown
    // does not return normally.
    void process_shutdown() override {
        m_journal.add("stopping ConfigurationComponent");
        PLUV::ConfigurationComponent::process_shutdown();
    }

private:
    Journal& m_journal;
};

// Rules that refuse when told to, and journal what they were asked.
class Rules : public PLUV::ValidationRules {
public:
    // Both validate methods return `accept`. With a null journal nothing is recorded; a journal
    // and tag let a test see which names each call received.
    Rules(bool accept, Journal* journal = nullptr, std::string tag = "")
        : m_accept(accept), m_journal(journal), m_tag(std::move(tag)) {}
    bool validate_config(std::list<std::string> names, const PLUV::ConfigItemList*) override {
        if (m_journal != nullptr) {
            m_journal->add("validate " + m_tag + ":" + join(names));
        }
        return m_accept;
    }
    bool validate_dynamic_config(std::list<std::string> names,
                                 const PLUV::ConfigItemList* items) override {
        if (m_journal != nullptr) {
            m_journal->add("validate dynamic " + m_tag + ":" + join(names) + "|" +
                           Probe::dump(*items));
        }
        return m_accept;
    }

private:
    bool m_accept;
    Journal* m_journal;
    std::string m_tag;
};

// Runs a component's scheduler on a thread the test joins, so that nothing
// of it is left running when the log manager goes.
class Runner {
public:
    // Starts the component and waits until it has started (its startup
    // journals "started <tag>"); its interfaces are then in the repository.
    bool run(ONX::CommandConsumer* component, Journal& journal, const std::string& tag) {
        // The size is taken before the thread starts, so an earlier "started" event with the same
        // tag cannot satisfy this wait.
        const size_t before = journal.snapshot().size();
        // A nonzero result from start means no thread runs, so the method reports failure without
        // waiting.
        if (m_thread.start(&Runner::loop, component) != 0) {
            return false;
        }
        return !journal.wait_for("started " + tag, before).empty();
    }
    // Waits (bounded) for the scheduler thread to end.
    bool join() { return !m_thread.joinable() || m_thread.join(20000) == 0; }

private:
    // Runs the component's scheduler on the new thread; the thread ends when start returns, which
    // stop_all expects after it has asked the component to stop.
    static void loop(void* component) {
        static_cast<ONX::CommandConsumer*>(component)->start(false);
    }

    platform::Thread m_thread;
};

// Looks the interface up in the repository singleton by component and interface name. The boolean
// result of get_interface is not checked, so a missing interface leaves `found` empty before the
// conversion to T.
template <class T>
ONX::SmartPointer<T> find_interface(const std::string& component, const std::string& name) {
    ONX::SmartPointer<ONX::Interface> found;
    ONX::Repository::instance()->get_interface(component, name, found);
    return ONX::SmartPointer<T>(found);
}

// A port for the component's console: it stops and starts again on the same
// port, so no test alongside may take it meanwhile.
inline int free_port() {
    return testsupport::reserved_port();
}

// A blocking console client with a receive time-out.
class LineClient {
public:
    // A positive receive_buffer sets SO_RCVBUF before connect, so the receive window is limited
    // from the start of the connection.
    explicit LineClient(int port, int receive_buffer = 0) {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (receive_buffer > 0) {
            ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
        }
        // A ten-second receive time-out bounds every read in line, bytes and wait_closed.
        timeval tv{10, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        // connected stays false when nothing listens on the port; one test uses that to check that
        // the listener was given back.
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~LineClient() { close(); }
    void close() {
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    bool connected() const { return m_connected; }
    // MSG_NOSIGNAL makes a closed peer return an error instead of raising SIGPIPE in the test
    // process. ASSERT_EQ in a void function returns only from send, so the test carries on.
    void send(const std::string& text) {
        ASSERT_EQ(::send(m_fd, text.data(), text.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(text.size()));
    }
    // Sends what the peer takes; the peer may close meanwhile.
    void send_quiet(const std::string& text) {
        ::send(m_fd, text.data(), text.size(), MSG_NOSIGNAL);
    }
    // One request, then its reply lines.
    std::vector<std::string> ask(const std::string& request, size_t lines) {
        send(request);
        std::vector<std::string> out;
        for (size_t i = 0; i < lines; ++i) {
            out.push_back(line());
        }
        return out;
    }
    // The next line with its CR LF removed; "<timeout>" or "<closed>".
    std::string line() {
        for (;;) {
            // Complete lines are taken from the buffer first, and any remainder stays for the next
            // call. Example: buffer "ab\r\n\r\ncd" yields "ab", then "", and leaves "cd".
            size_t end = m_buffer.find("\r\n");
            if (end != std::string::npos) {
                std::string out = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 2);
                return out;
            }
            char chunk[4096];
            // A negative result covers the receive time-out as well as other errors, and all of
            // them are reported as "<timeout>".
            ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
            if (n < 0) {
                return "<timeout>";
            }
            if (n == 0) {
                return "<closed>";
            }
            m_buffer.append(chunk, static_cast<size_t>(n));
        }
    }
    // Exactly n bytes (or fewer on time-out or close).
    std::string bytes(size_t n) {
        // Reads until n bytes are buffered or recv returns zero or less. Bytes beyond n stay in
        // the buffer for the next line or bytes call.
        while (m_buffer.size() < n) {
            char chunk[4096];
            ssize_t got = ::recv(m_fd, chunk, sizeof chunk, 0);
            if (got <= 0) {
                break;
            }
            m_buffer.append(chunk, static_cast<size_t>(got));
        }
        std::string out = m_buffer.substr(0, n);
        m_buffer.erase(0, out.size());
        return out;
    }
    // Reads until the peer closes (bounded by the receive time-out).
    bool wait_closed() {
        // Received data is discarded. A reset connection counts as closed, while a time-out or any
        // other error returns false.
        for (;;) {
            char chunk[4096];
            ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
            if (n == 0) {
                return true;
            }
            if (n < 0) {
                return errno == ECONNRESET;
            }
        }
    }
    int fd() const { return m_fd; }

private:
    int m_fd = -1;
    bool m_connected = false;
    std::string m_buffer;
};

// Log fixture plus a probe and a configuration component per test.
class ComponentFixture : public logtest::LogFixture {
protected:
    // The log fixture must be set up first because it supplies dir_, which the config path and the
    // working directory are based on.
    void SetUp() override {
        LogFixture::SetUp();
        path_ = dir_ + "/kpx.cfg";
        // Changing into dir_ makes any relative path the component uses resolve inside the test's
        // own directory.
        ASSERT_EQ(chdir(dir_.c_str()), 0);
        port_ = free_port();
    }
    // Components are stopped and joined before the log fixture is torn down, so no scheduler
    // thread is still running when it goes.
    void TearDown() override {
        stop_all();
        LogFixture::TearDown();
    }

    // Replaces the whole file. The temporary stream is closed at the end of the statement, so the
    // file is complete before any load is queued.
    void write_config(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
    // The console settings on the free port, plus `extra` lines.
    std::string console_settings(const std::string& extra = "") {
        return "Configuration.client.port " + std::to_string(port_) +
               "\nConfiguration.client.interface 127.0.0.1\n" + extra;
    }

    // controller_ is fetched only after run has confirmed startup, so the lookup finds the probe's
    // registered interface.
    void start_probe() {
        probe_ = new Probe("Probe", journal_);
        ASSERT_TRUE(probe_runner_.run(probe_, journal_, "Probe"));
        controller_ = find_interface<PLUV::Controller>("Probe", "ProbeController");
    }
    // Starts the component; load: queue load_config_file with path_.
    void start_component(bool load = true, bool force_file = true, bool backup = false,
                         platform::FileSystem& files = platform::FileSystem::system()) {
        // The probe is started only when none is running. stop_all clears probe_, so each start
        // after stop_all gets a fresh probe.
        if (probe_ == nullptr) {
            start_probe();
        }
        start_watched(new WatchedComponent(controller_, force_file, backup, journal_, files));
        // With load false the component is left in STARTED, and a test can then send events that
        // do not belong to that state.
        if (load) {
            configurer_->load_config_file(path_);
        }
    }
    // configurer_ and controllable_ are fetched only after the component has journaled its
    // startup.
    void start_watched(WatchedComponent* component) {
        component_ = component;
        ASSERT_TRUE(component_runner_.run(component_, journal_, "ConfigurationComponent"));
        configurer_ = find_interface<PLUV::Configurer>("ConfigurationComponent",
                                                       "ConfigurationComponentInterface");
        controllable_ =
            find_interface<PLUV::Controllable>("ConfigurationComponent", "ControllableInterface");
    }
    // Waits for the component to reach the state (as notified).
    bool reached(const std::string& state) {
        // Matches only the main probe's state events. Example: "state
        // Probe:STARTED>LOADED_DISCONNECTED" matches "LOADED_DISCONNECTED". All events are
        // scanned, so a state reached earlier in the same run still counts.
        return journal_.signal.wait_for([&] {
            for (const std::string& e : journal_.events) {
                if (e.rfind("state Probe:", 0) == 0 && e.substr(e.find('>') + 1) == state) {
                    return true;
                }
            }
            return false;
        });
    }
    // A request from the probe; waits for its answer ("" when none came).
    std::string request(const std::list<std::string>& names,
                        ONX::SmartPointer<PLUV::ValidationRules> rules = new PLUV::ValidationRules,
                        const std::string& interface = "ProbeConfig") {
        // Only a configure event journaled after this point can count as the answer; when none
        // comes within the bounded wait the result is "". The default rules accept everything.
        const size_t before = journal_.snapshot().size();
        configurer_->request_config("Probe", interface, names, rules);
        return journal_.wait_for("configure Probe:", before);
    }
    // Everything queued on the component before now has run.
    void settle() { request({}); }

    // Keeps every state event of every probe, in arrival order, for exact sequence checks.
    std::vector<std::string> states() {
        std::vector<std::string> out;
        for (const std::string& e : journal_.snapshot()) {
            if (e.rfind("state ", 0) == 0) {
                out.push_back(e);
            }
        }
        return out;
    }
    bool log_has(const std::string& text) { return log_text().find(text) != std::string::npos; }

    // Each step is guarded by a null check, so calling this again, as a loop in a test and then
    // TearDown do, stops nothing twice. The component is stopped first because it holds the
    // probe's controller interface.
    void stop_all() {
        if (component_ != nullptr) {
            controllable_->stop();
            EXPECT_TRUE(component_runner_.join());
            EXPECT_TRUE(journal_.component_gone);
            component_ = nullptr;
        }
        if (probe_ != nullptr) {
            // The call is qualified so that the CommandProducer base's stop is the one that runs.
            controller_->ONX::CommandProducer::stop();
            EXPECT_TRUE(probe_runner_.join());
            EXPECT_TRUE(journal_.probe_gone);
            probe_ = nullptr;
        }
        // Dropping the test's references to the interfaces after both threads have ended.
        configurer_ = nullptr;
        controllable_ = nullptr;
        controller_ = nullptr;
    }

    // journal_ is declared first, so it is destroyed last: the probe and component refer to it
    // until their destructors have run.
    Journal journal_;
    Runner probe_runner_;
    Runner component_runner_;
    std::string path_;
    int port_ = 0;
    Probe* probe_ = nullptr;
    WatchedComponent* component_ = nullptr;
    ONX::SmartPointer<PLUV::Controller> controller_;
    ONX::SmartPointer<PLUV::Configurer> configurer_;
    ONX::SmartPointer<PLUV::Controllable> controllable_;
};

}  // namespace configtest
