// Save and load of 100,000 staff rows through the table script files.
#include "store/Query.h"
#include "store/Tdmf.h"
#include "util/MessageSink.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace rt;

namespace {
// Fills OFFICEMAN with n rows in one transaction through a prepared insert; each name carries an
// apostrophe, so the script must quote it. BM_SaveTables times DataModuleDestroy over the filled
// tables. BM_LoadTables times building a Tdmf over a folder filled earlier. Each runs three
// iterations and reports rows per iteration as items processed.
class Quiet : public MessageSink {
public:
    int show(const MessageRequest &) override { return IDOK; }
};

void fill(Tdmf &dm, int n)
{
    // One transaction around all the inserts, so 100,000 rows are not committed one by one.
    dm.db().exec(QStringLiteral("BEGIN"));
    Query q(dm.db());
    for (int i = 0; i < n; ++i) {
        q.Prepare(QStringLiteral("INSERT INTO OFFICEMAN VALUES (?,?,?,?,?,?)"),
                  {QString::number(1010000000 + i), QStringLiteral("직원 O'Neil ") + QString::number(i),
                   QStringLiteral("2024-03-15 14:05:09"), QString::number(316885 + i % 1000),
                   QString::number(550917 - i % 1000), QStringLiteral("1")});
        q.ExecSQL();
    }
    dm.db().exec(QStringLiteral("COMMIT"));
}
} // namespace

static void BM_SaveTables(benchmark::State &state)
{
    QTemporaryDir dir;
    Quiet quiet;
    Tdmf dm(dir.path(), quiet);
    fill(dm, int(state.range(0)));
    for (auto _ : state)
        dm.DataModuleDestroy();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SaveTables)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

static void BM_LoadTables(benchmark::State &state)
{
    QTemporaryDir dir;
    Quiet quiet;
    {
        // This Tdmf is scoped and gone before the timed loop, so only the later constructions are
        // timed.
        Tdmf dm(dir.path(), quiet);
        fill(dm, int(state.range(0)));
    }
    for (auto _ : state) {
        Tdmf dm(dir.path(), quiet); // loading happens here
        // The destroy that follows each load is left out of the timing.
        state.PauseTiming();
        dm.DataModuleDestroy(); // keep the saved file as it was
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LoadTables)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
