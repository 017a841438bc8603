// The list's search over 10,000 riders whose names are as long as a peer can
// make them (3,000 characters, of which the search reads the first 64), with
// the longest text the search field takes, pasted: the filter of the whole
// list once, as a change of the text or a rebuild of the grid runs it.
#include "staff/StaffGridModel.h"
#include "staff/StaffSearch.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

using namespace rt;

namespace {

// A name that nearly matches the text below at every place.
QString longName(int i) { return QString(3000, u'김') + QString::number(i); }

struct LongNames {
    StaffGridModel grid;
    StaffFilterModel list;
    explicit LongNames(int rows)
    {
        QList<StaffGridModel::Row> data;
        for (int i = 0; i < rows; ++i) {
            StaffGridModel::Row row;
            row[1] = longName(i);
            row[2] = QString::number(1010000000 + i);
            data << row;
        }
        grid.SetDataRows(std::move(data));
        list.setSourceModel(&grid);
    }
};

// A pasted text that fails only at its 64th character, wherever it is laid
// on a name.
QString pastedQuery(QChar last) { return QString(63, u'김') + last + QString(2000 - 64, u'김'); }

} // namespace

static void BM_SearchLongNames(benchmark::State &state)
{
    LongNames w(int(state.range(0)));
    const QString queries[] = {pastedQuery(u'X'), pastedQuery(u'Y')};
    int turn = 0;
    for (auto _ : state) {
        // A new text filters every row, when the list is next read.
        w.list.SetQuery(queries[turn++ % 2]);
        benchmark::DoNotOptimize(w.list.rowCount());
    }
    state.counters["shown"] = w.list.rowCount();
}
BENCHMARK(BM_SearchLongNames)->Arg(10000)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
