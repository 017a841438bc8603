#pragma once

#include "store/Statement.h"

namespace rt {

class Database;

// Every fixed statement the monitor runs on OFFICEMAN and SETUP, each with
// the label a failure is logged under; a statement is prepared at its first
// run and kept. Run them through the runners (Runners.h) or a Query, with
// the values in the order of the placeholders listed here.
class Store {
public:
    explicit Store(Database &db);
    Store(const Store &) = delete;
    Store &operator=(const Store &) = delete;

    // OFFICEMAN, by the position reports (vpdano; the update and the insert
    // take vname, vpdano, vregdate, vx, vy, vstatus).
    Statement staffLookup;
    Statement staffUpdate;
    Statement staffInsert;
    Statement staffCount;
    // OFFICEMAN: the staff overview push, the refresh tick, the quit.
    Statement connectedStaff;
    Statement refreshStaff;
    Statement disconnectAll;

    // SETUP "기본설정": the office on the map (the move takes vx, vy).
    Statement officeOnConnect;
    Statement officeMove;
    Statement refreshOffice;
    // SETUP at sign-in: the row made when the dialog opens (vkey1), the
    // settings looked up (vpart) and saved (vvalue1, vvalue2, vvalue3,
    // vvalue4, vvalue11, vkey1), and the offline sign-in.
    Statement basicSettingsFind;
    Statement basicSettingsAdd;
    Statement signInLookup;
    Statement signInUpdate;
    Statement signInInsert;
    Statement offlineSignIn;
};

} // namespace rt
