// Shared by the MCP benchmarks: a raw HTTP client over loopback (one request
// per connection, as the endpoint serves them) and the contacts of the
// 5,000-contact benchmark event.
#pragma once

#include "model/Contact.h"
#include "model/Event.h"
#include "platform/store/ModelContext.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <functional>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using qm::Event;
using qm::Contact;

namespace qm::bench {

// One request on its own connection; returns the whole response.
inline std::string roundTrip(quint16 port, const std::string& request)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return {};
    }
    size_t sent = 0;
    while (sent < request.size()) {
        const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += size_t(n);
    }
    std::string response;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        response.append(buf, size_t(n));
    }
    ::close(fd);
    return response;
}

inline std::string post(quint16 port, const std::string& body, const std::string& session)
{
    std::string r = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port)
        + "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    if (!session.empty()) r += "Mcp-Session-Id: " + session + "\r\n";
    return r + "\r\n" + body;
}

// Opens a session as any client does (initialize), on a thread of its own
// while this thread's event loop serves the request; returns its id ("" when
// the answer carried none).
inline std::string openSession(quint16 port)
{
    std::string session;
    std::atomic<bool> ready = false;
    std::thread opener([&] {
        const std::string r = roundTrip(port, post(port, R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":{"name":"bench"}}})", ""));
        const size_t at = r.find("Mcp-Session-Id: ");
        if (at != std::string::npos) session = r.substr(at + 16, 32);
        ready = true;
    });
    while (!ready) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    opener.join();
    return session;
}

// Fills the event with contacts (5,000 unless told): ranks, ratings, titles
// and company data as a worked event has them. Not saved.
inline void addBenchContacts(ModelContext* context, Event* event, int count = 5000)
{
    for (int i = 0; i < count; ++i) {
        Contact::Fields f;
        f.id = QUuid::createUuid();
        f.syncID = QUuid::createUuid();
        f.event = event;
        f.firstName = QStringLiteral("First%1").arg(i);
        f.lastName = QStringLiteral("Last%1").arg(i % 997);
        f.company = QStringLiteral("Company %1").arg(i % 300);
        f.title = QStringLiteral("Head of Things");
        f.email = QStringLiteral("p%1@example.test").arg(i);
        f.companyIndustry = QStringLiteral("Software");
        f.companySize = QStringLiteral("51-200");
        if (i % 3) f.rank = i % 500;
        if (i % 2) f.interactionRating = i % 5 + 1;
        context->insert(new Contact(f));
    }
}

// One benchmark iteration per state iteration: `clients` threads each send
// the request `calls` times, one after the other, while this thread runs the
// event loop (the server lives on it). Reports calls per second, the 50th
// and 99th percentile latencies and the answers that `answered` refuses.
inline void measureClients(benchmark::State& state, quint16 port, const std::string& request, int clients, int calls,
                           const std::function<bool(const std::string&)>& answered)
{
    for (auto _ : state) {
        std::vector<std::vector<double>> latencies(static_cast<size_t>(clients));
        std::atomic<int> finished = 0;
        std::atomic<int> failures = 0;
        QElapsedTimer wall;
        wall.start();
        std::vector<std::thread> threads;
        for (int t = 0; t < clients; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < calls; ++i) {
                    const auto start = std::chrono::steady_clock::now();
                    const std::string r = roundTrip(port, request);
                    const auto end = std::chrono::steady_clock::now();
                    if (!answered(r)) ++failures;
                    latencies[size_t(t)].push_back(std::chrono::duration<double, std::milli>(end - start).count());
                }
                ++finished;
            });
        }
        while (finished.load() < clients) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        for (auto& th : threads) th.join();
        const double seconds = double(wall.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);

        std::vector<double> all;
        for (const auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
        std::sort(all.begin(), all.end());
        state.counters["calls_per_s"] = double(all.size()) / seconds;
        state.counters["p50_ms"] = all[all.size() / 2];
        state.counters["p99_ms"] = all[std::min(all.size() - 1, size_t(double(all.size()) * 0.99))];
        state.counters["max_ms"] = all.back();
        state.counters["failures"] = double(failures.load());
    }
}

} // namespace qm::bench
