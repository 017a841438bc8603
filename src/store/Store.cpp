/*
 * Builds every fixed statement of the store from a template, the placeholder words in the order
 * callers give the values, and a log label. Each member is its own Statement and keeps its own
 * engine statement, even where two members share a template.
 */
#include "store/Store.h"

namespace rt {

namespace {
// Shared by officeOnConnect, refreshOffice and offlineSignIn. Each of them still prepares and
// keeps a separate engine statement.
const QString kBasicSettings = QStringLiteral(" SELECT * FROM SETUP  WHERE ( 구분 = '기본설정' ) ");
// This is the order callers pass the values in, not the order the literals appear. In staffUpdate
// the literals run vname, vregdate, vx, vy, vstatus, vpdano, so they bind values 0, 2, 3, 4, 5 and
// 1.
const QStringList kStaffValues{QStringLiteral("vname"), QStringLiteral("vpdano"), QStringLiteral("vregdate"),
                               QStringLiteral("vx"),    QStringLiteral("vy"),     QStringLiteral("vstatus")};
// Only whole literals match, so 'vvalue1' takes value 0 and 'vvalue11' takes value 4. In
// signInInsert the literals run vkey1 first, binding values 5, 0, 1, 2, 3, 4.
const QStringList kSettingsValues{QStringLiteral("vvalue1"),  QStringLiteral("vvalue2"),
                                  QStringLiteral("vvalue3"),  QStringLiteral("vvalue4"),
                                  QStringLiteral("vvalue11"), QStringLiteral("vkey1")};
} // namespace

// Statements with no placeholders keep all their quoted literals, such as '0', in the text. An
// empty label logs a failure as the statement text alone.
Store::Store(Database &db)
    : staffLookup(db, QStringLiteral(" SELECT * FROM OFFICEMAN  WHERE ( 직원전화 = 'vpdano' ) "),
                  {QStringLiteral("vpdano")}, QStringLiteral("Process_ZM0001-1:")),
      staffUpdate(
          db,
          QStringLiteral(" UPDATE OFFICEMAN SET  직원이름 = 'vname',  접속시간 = 'vregdate',  X = 'vx', "
                         "Y = 'vy' ,  접속여부 = 'vstatus'  WHERE ( 직원전화 = 'vpdano' ) "),
          kStaffValues, QStringLiteral("Process_ZM0001-2:")),
      staffInsert(db,
                  QStringLiteral(
                      " INSERT INTO OFFICEMAN (  직원이름, 직원전화, 접속시간, X, Y, 접속여부  ) VALUES (  "
                      "'vname', 'vpdano', 'vregdate', 'vx', 'vy', 'vstatus'  ) "),
                  kStaffValues, QStringLiteral("Process_ZM0001-2:")),
      staffCount(db, QStringLiteral("SELECT count(*) FROM OFFICEMAN"), {}, QString()),
      connectedStaff(
          db,
          QStringLiteral(" SELECT * FROM OFFICEMAN  WHERE ( 접속여부 <> '0' )  ORDER BY 직원이름, 직원전화 "),
          {}, QStringLiteral("ManView:")),
      refreshStaff(db, QStringLiteral(" SELECT * FROM OFFICEMAN  ORDER BY 직원이름, 직원전화 "), {},
                   QStringLiteral("TimerRefresh-2:")),
      disconnectAll(db, QStringLiteral(" UPDATE OFFICEMAN SET 접속여부 = '0' "), {}, QString()),
      officeOnConnect(db, kBasicSettings, {}, QStringLiteral("Process_CONN-1:")),
      officeMove(db,
                 QStringLiteral(" UPDATE SETUP SET  값5 = 'vx',  값6 = 'vy'  WHERE ( 구분 = '기본설정' ) "),
                 {QStringLiteral("vx"), QStringLiteral("vy")}, QStringLiteral("Process_ZM0002:")),
      refreshOffice(db, kBasicSettings, {}, QStringLiteral("TimerRefresh-1:")),
      basicSettingsFind(db, QStringLiteral(" SELECT * FROM SETUP  WHERE ( 구분 = 'vkey1') "),
                        {QStringLiteral("vkey1")}, QStringLiteral("LoadSetup: ")),
      basicSettingsAdd(db, QStringLiteral(" INSERT INTO SETUP (  구분  ) VALUES (  'vkey1'  ) "),
                       {QStringLiteral("vkey1")}, QStringLiteral("SaveSetup:")),
      signInLookup(db, QStringLiteral(" SELECT * FROM SETUP  WHERE ( 구분 = 'vpart' ) "),
                   {QStringLiteral("vpart")}, QStringLiteral("LoadSetup-1")),
      signInUpdate(db,
                   QStringLiteral(" UPDATE SETUP SET  값1 = 'vvalue1' , 값2 = 'vvalue2' , 값3 = 'vvalue3' ,  "
                                  "값4 = 'vvalue4', 값11 = 'vvalue11'  where ( 구분 = 'vkey1' ) "),
                   kSettingsValues, QStringLiteral("SaveSetup:")),
      signInInsert(
          db,
          QStringLiteral(" INSERT INTO SETUP (  구분, 값1, 값2, 값3, 값4, 값11  ) VALUES (  'vkey1', "
                         "'vvalue1', 'vvalue2', 'vvalue3', 'vvalue4', 'vvalue11'  ) "),
          kSettingsValues, QStringLiteral("SaveSetup:")),
      offlineSignIn(db, kBasicSettings, {}, QStringLiteral("LoadSetup-2: "))
{
}

} // namespace rt
