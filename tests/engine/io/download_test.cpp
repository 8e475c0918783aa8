/*
 * Tests downloads against a real HTTP server, a Python script run as a child process on the local
 * machine. One server serves the whole suite, while each test has its own engine and data folder.
 * Requests finish in the background, but their callbacks run only inside a frame, so the tests
 * have to keep running frames while they wait. They cover success, HTTP errors, time-outs,
 * unusable addresses and an asker destroyed before its answer is delivered.
 */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "engine/headless/log_capture.h"
#include "platform/engine.h"

namespace eb {
namespace {

namespace fs = std::filesystem;

// A small local HTTP server: /ok answers at once, /slow after 3 s, anything else 404.
constexpr const char* kServer = R"PY(
import http.server, socketserver, sys, time
class H(http.server.BaseHTTPRequestHandler):
    def log_message(self, *a): pass
    def do_GET(self):
        if self.path == '/ok':
            body = b'hello table'
        elif self.path == '/slow':
            time.sleep(3); body = b'late'
        else:
            self.send_response(404); self.send_header('Content-Length', '0'); self.end_headers(); return
        self.send_response(200)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
class S(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
s = S(('127.0.0.1', 0), H)
print(s.server_address[1], flush=True)
s.serve_forever()
)PY";

class LocalServer {
public:
    // Starts the script and learns its port. The server binds port 0, so the system picks a free
    // one, and prints the number to its standard output, which is the write end of the pipe.
    // Reading that line blocks until the server is listening, so a test can send requests as soon
    // as the constructor returns.
    LocalServer() {
        dir_ = (fs::temp_directory_path() / "eb-http-XXXXXX").string();
        if (!::mkdtemp(dir_.data())) throw std::runtime_error("mkdtemp");
        // The temporary stream closes at the end of the statement, so the script is complete on
        // disk before the child opens it.
        std::ofstream(dir_ + "/server.py") << kServer;
        int out[2];
        if (::pipe(out) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        // The child sends its output to the pipe and becomes the Python process. If that fails it
        // leaves through _exit, which skips the exit handlers and buffered output copied from the
        // test process.
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::execlp("python3", "python3", (dir_ + "/server.py").c_str(), nullptr);
            ::_exit(127);
        }
        ::close(out[1]);
        // The parent has closed its own write end first; otherwise a child that died early would
        // never produce an end of file and the read would hang.
        FILE* f = ::fdopen(out[0], "r");
        // Port 0 marks a server that did not start, which the first test asserts on.
        if (!f || std::fscanf(f, "%d", &port_) != 1) port_ = 0;
        if (f) std::fclose(f);
    }
    ~LocalServer() {
        // After a failed fork pid_ is -1, and kill would take that as every process it may signal.
        // The wait reaps the child so that no zombie remains.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    int port() const { return port_; }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

private:
    std::string dir_;
    pid_t pid_ = -1;
    int port_ = 0;
};

struct Downloads : ::testing::Test {
    static inline LocalServer* server = nullptr;
    static void SetUpTestSuite() { server = new LocalServer(); }
    static void TearDownTestSuite() { delete server; }

    // Comes before the engine, whose initializer reads it.
    std::string dir = [] {
        std::string p = (fs::temp_directory_path() / "eb-net-XXXXXX").string();
        if (!::mkdtemp(p.data())) throw std::runtime_error("mkdtemp");
        return p;
    }();
    std::unique_ptr<Engine> engine = [this] {
        EngineOptions o;
        o.dataDir = dir;
        return std::make_unique<Engine>(o);
    }();
    ~Downloads() override {
        // Members are destroyed only after this body, so the engine is closed by hand before its
        // folder is deleted.
        engine.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Runs frames in real time until `done` or the limit.
    bool frameUntil(const bool& done, double seconds) {
        // The flag is taken by reference because the callback sets it during runFrame. Both run on
        // this thread, so it needs no lock.
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done && std::chrono::steady_clock::now() < end) {
            engine->runFrame(0.005f);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done;
    }
};

TEST_F(Downloads, OutcomesArriveOnTheMainThreadDuringAFrame) {
    ASSERT_GT(server->port(), 0) << "the local server did not start";
    struct Case {
        std::string url;
        float timeout;
        bool ok;
        int status;
        std::string bodyOrError;
    };
    // The status is 0 when no HTTP response came in. The slow path answers after 3 s, ten times
    // its limit of 0.3 s, so it has to time out.
    const Case cases[] = {
        {server->url("/ok"), 5, true, 200, "hello table"},
        {server->url("/missing"), 5, false, 404, "HTTP 404"},
        {server->url("/slow"), 0.3f, false, 0, "timed out"},
        {"http://127.0.0.1:1/nothing", 5, false, 0, ""},
        {"file:///etc/hostname", 5, false, 0, ""},
    };
    for (const Case& c : cases) {
        // A new capture for each case, so a message from an earlier failure cannot satisfy the
        // check.
        headless::LogCapture logs;
        bool done = false;
        DownloadResult got;
        std::thread::id thread;
        std::uint64_t frame = 0;
        Net::get(c.url, [&](const DownloadResult& r) {
            done = true;
            got = r;
            thread = std::this_thread::get_id();
            frame = Time::frameCount();
        }, c.timeout);
        // No frame has run since the request, so the callback must not have run either, however
        // fast the server was.
        EXPECT_FALSE(done) << "the callback must wait for a frame";
        auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(frameUntil(done, 10)) << c.url;
        double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(got.ok, c.ok) << c.url;
        EXPECT_EQ(got.status, c.status) << c.url;
        EXPECT_EQ(thread, std::this_thread::get_id());
        EXPECT_GT(frame, 0u);
        if (c.ok) {
            EXPECT_EQ(got.body, c.bodyOrError);
        } else {
            EXPECT_NE(got.error.find(c.bodyOrError), std::string::npos) << got.error;
            EXPECT_TRUE(logs.contains("download of " + c.url + " failed")) << c.url;
        }
        // Without the time-out this would take the server's 3 s, so staying under 2 s shows that
        // the wait was cut short.
        if (c.timeout < 1) {
            EXPECT_LT(took, 2.0) << "the time-out was not applied";
        }
    }
}

struct Asker : Behaviour {
    bool* answered = nullptr;
    void Start() override {
        // The callback reaches the flag through this component, so it must not run once the
        // component is gone.
        Net::get(url, [this](const DownloadResult&) { *answered = true; });
    }
    std::string url;
};

TEST_F(Downloads, TheAnswerOfADestroyedBehaviourIsDropped) {
    bool answered = false;
    bool other = false;
    GameObject& o = engine->createObject("Asker");
    auto& a = o.addComponent<Asker>();
    a.answered = &answered;
    a.url = server->url("/ok");
    engine->runFrame(0.01f);  // Start sends the request
    // No frame runs during the pause, so the answer can arrive but cannot be delivered before the
    // object is destroyed.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the answer is in
    destroy(o);
    engine->runFrame(0.01f);
    // A second request to the same server marks the time: once its answer has been delivered, the
    // earlier one has had its chance too. The 20 further frames give a late delivery more room to
    // show.
    Net::get(server->url("/ok"), [&](const DownloadResult&) { other = true; });
    ASSERT_TRUE(frameUntil(other, 10));
    for (int i = 0; i < 20; ++i) engine->runFrame(0.01f);
    EXPECT_FALSE(answered);
}

}  // namespace
}  // namespace eb
