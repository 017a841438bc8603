#pragma once

#include <QString>

#include <array>
#include <functional>

namespace rt {

class MapPage;
class Tdmf;
struct Session;

// The look of the staff markers: icon size, label colour, size and weight.
// The four values live in the session, are kept in the SETUP row
// "모니터설정" (값1 to 값4) and reach the page through loadCenter. Each value
// is the key of a list item of the settings panel (the text before ":").
class MarkerLook {
public:
    static constexpr int Count = 4;
    using Values = std::array<QString, Count>;

    // The values of a first start, and the list items that show them.
    static const Values Defaults;
    static constexpr std::array<int, Count> DefaultItems = {1, 1, 2, 1};

    MarkerLook(Session &session, Tdmf &dm, MapPage &page, std::function<void()> manView);

    // The values in use, in the order of the lists.
    Values current() const;

    // Start: the stored row into the session, as stored; when there is no
    // row it is created with the defaults. An error stops the load where it
    // happened; the values keep what they had received by then.
    void Load();

    // "입 력": the chosen keys into the session and the row, then loadCenter
    // with the current view's centre and a push of all connected staff.
    // A failing page call is passed over. False when an error ended the
    // submit early (the panel then stays open).
    bool Submit(const Values &keys);

private:
    std::array<QString *, Count> fields() const;

    Session &m_session;
    Tdmf &m_dm;
    MapPage &m_page;
    std::function<void()> m_manView;
};

} // namespace rt
