#pragma once

#include <functional>

namespace rt {

class MapPage;
class MessageSink;
class Tdmf;
struct Session;

// The map buttons of the top bar: five saved views, the "S" toggle that
// turns the next view button into saving the current centre, the centre
// display, and the staff panel splitter.
class MapButtons {
public:
    MapButtons(Session &session, Tdmf &dm, MapPage &page, MessageSink &messages);

    bool SaveMode() const { return m_saveMode; }
    // Paints "S": maroon while the save mode is on, silver otherwise.
    std::function<void(bool saveMode)> paintSaveButton;

    void btnmapsaveClick();
    void btnmap1Click(int slot);
    void btnxyviewClick();
    void AdvSplitter1Click(int pnlmanWidth);
    void AdvSplitter1Moved(int pnlmanWidth);

private:
    void setSaveMode(bool on);

    Session &m_session;
    Tdmf &m_dm;
    MapPage &m_page;
    MessageSink &m_messages;
    bool m_saveMode = false;
};

} // namespace rt
