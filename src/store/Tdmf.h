#pragma once

#include "store/Database.h"
#include "store/SetupTable.h"
#include "store/Store.h"

#include <QString>

#include <array>
#include <optional>

namespace rt {

class MessageSink;

struct MapView {
    int MINX = 314885;
    int MINY = 548917;
    int MAXX = 316885;
    int MAXY = 550917;
};

// The data module: the in-memory database with OFFICEMAN and SETUP, the map
// views of "RIDERTRAK.INI", and the script files that carry the tables from
// one run to the next. Created before the main window, destroyed after it.
class Tdmf {
public:
    // Runs DataModuleCreate; an error there is shown in the standard error box.
    Tdmf(const QString &programFolder, MessageSink &messages);
    // Runs DataModuleDestroy unless it already ran.
    ~Tdmf();
    Tdmf(const Tdmf &) = delete;
    Tdmf &operator=(const Tdmf &) = delete;

    void DataModuleCreate();
    void DataModuleDestroy();
    // At quit: the five saved views, when CurrentView is all positive.
    void SaveViews();
    // The five saved views into the INI file now, whole or not at all; a
    // view saved with "S" must outlive a crash or a kill. False when the
    // file could not be written.
    bool WriteSavedViews();

    Database &db() { return m_db; }
    SetupTable &SQLMTSetup() { return m_setup; }
    Store &store() { return m_store; }
    QString programFolder() const { return m_folder; }
    QString iniPath() const;

    MapView CurrentView;
    // Slots 1 to 5; index 0 is unused so the slot number is the index.
    std::array<MapView, 6> SavedViews;

private:
    void ReadViews();
    void DefineTables();
    void LoadTables();
    void SaveMapSection();
    void SaveTables();
    void showError(const QString &text);
    // A copy of a file that failed to load, beside it as
    // "<name>.damaged-YYYYMMDD-HHMMSS"; its path, or empty when none was made.
    QString keepAside(const QString &path);

    // A table whose file failed to load. That file is saved over only once a
    // copy of it was kept aside and the table no longer is what the failed
    // load left, as its script text tells.
    struct FailedLoad {
        bool keptAside = false;
        QString untouched;
    };
    std::array<std::optional<FailedLoad>, 2> m_failed; // SETUP, OFFICEMAN

    QString m_folder;
    MessageSink &m_messages;
    Database m_db;
    SetupTable m_setup{m_db};
    Store m_store{m_db};
    bool m_destroyed = false;
};

} // namespace rt
