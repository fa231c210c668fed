// CSV export of 50,000 contacts in both layouts, from the call to the whole
// document text.
#include "SampleContacts.h"

#include "services/ContactCSV.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <benchmark/benchmark.h>

using qm::Contact;

namespace {

// Built on the first call and kept until the process ends, so all three benchmarks read the same
// 50,000 contacts, spread over 20 events with no drafts or opportunities.
bench::SampleStore& sample()
{
    static std::unique_ptr<bench::SampleStore> store = bench::makeSampleStore(20, 50000, 0, 0);
    return *store;
}

void BM_GenericCSV(benchmark::State& state)
{
    const QList<Contact*>& contacts = sample().contacts;
    qsizetype bytes = 0;
    for (auto _ : state) {
        const QString csv = qm::genericContactCSV(contacts);
        // QString counts UTF-16 code units, not bytes: "é" adds one here but two once encoded as
        // UTF-8. Hence the counter's name, "chars".
        bytes = csv.size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["chars"] = double(bytes);
}
BENCHMARK(BM_GenericCSV)->Unit(benchmark::kMillisecond);

void BM_HubSpotCSV(benchmark::State& state)
{
    const QList<Contact*>& contacts = sample().contacts;
    qsizetype bytes = 0;
    for (auto _ : state) {
        const QString csv = qm::hubSpotContactCSV(contacts);
        bytes = csv.size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["chars"] = double(bytes);
}
BENCHMARK(BM_HubSpotCSV)->Unit(benchmark::kMillisecond);

// The generic document as the export sheet stores it: encoded as UTF-8.
void BM_GenericCSVAsUtf8(benchmark::State& state)
{
    const QList<Contact*>& contacts = sample().contacts;
    // The encoding is timed along with the export, so the excess over BM_GenericCSV is roughly its
    // cost.
    for (auto _ : state) benchmark::DoNotOptimize(qm::genericContactCSV(contacts).toUtf8());
}
BENCHMARK(BM_GenericCSVAsUtf8)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication app(argc, argv);
    // Makes the store now; otherwise the first benchmark to run would count building it in its
    // time.
    sample();
    benchmark::Initialize(&argc, argv);
    // Initialize has taken out the flags it knows, so a mistyped one ends the run here, before
    // anything is measured.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
