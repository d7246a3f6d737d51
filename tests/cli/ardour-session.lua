-- Ardour without its window (ardour7-lua), on the dummy audio backend, as the
-- person would use the plugins: the VST3 plugins Ardour knows, one track per
-- plugin named on the command line with the plugin inserted, the transport
-- rolled with the plugins processing, the session saved; then the session
-- opened again from its file. One line per fact on standard output, fields
-- separated by tabs:
--   found    <name> <module path>
--   inserted <name> <active: true/false>
--   rolled   <samples played>
--   reopened <track> <first processor's name>
--
-- ardour7-lua ardour-session.lua SESSION-FOLDER PLUGIN-NAME...

local folder = arg[1]
local names = {}
for i = 2, #arg do names[#names + 1] = arg[i] end

local function say (...) print (table.concat ({ ... }, "\t")) end

assert (AudioEngine:set_backend ("None (Dummy)", "", ""))
assert (AudioEngine:start (false) == 0)

local session = create_session (folder, "kestrune", 48000)
assert (session, "no session")

for info in ARDOUR.LuaAPI.list_plugins ():iter () do
    if info.type == ARDOUR.PluginType.VST3 then say ("found", info.name, info.path) end
end

for _, name in ipairs (names) do
    local track = session:new_audio_track (2, 2, nil, 1, name, ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()
    local plugin = ARDOUR.LuaAPI.new_plugin (session, name, ARDOUR.PluginType.VST3, "")

    if not plugin:isnil () then
        track:add_processor_by_index (plugin, 0, nil, true)
        say ("inserted", name, tostring (plugin:active ()))
    end
end

session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep (1000000)
say ("rolled", tostring (session:transport_sample ()))
session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep (200000)
session:save_state ("", false, false, false, false, false)
close_session ()

session = load_session (folder, "kestrune")
assert (session, "the saved session did not open")

for track in session:get_tracks ():iter () do
    local processor = track:nth_plugin (0)
    say ("reopened", track:name (), processor:isnil () and "" or processor:name ())
end

close_session ()
quit ()
