#!/usr/bin/env bash
# The LV2 plug-in in Ardour 7, headless (ardour7-lua, Debian's ardour, the
# "None (Dummy)" backend): a new session, the plug-in on a stereo track, two
# values set through Ardour's own controls ("Dry Level" to -6 dB, "Chorus On"
# on), saved and closed; the session reopened by a second run and the values
# read back from Ardour's controls. Prints what Ardour shows at each step; exits 1 when a value does
# not come back.
# usage: tools/ardour-lv2-check.sh [LV2_BUNDLE_DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bundle="${1:-$root/build/plugin/Tarvex_artefacts/Release/LV2/Tarvex.lv2}"
command -v ardour7-lua >/dev/null || { echo "ardour7-lua not found (Debian: apt-get install ardour)" >&2; exit 2; }
[ -f "$bundle/manifest.ttl" ] || { echo "no LV2 bundle at $bundle" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# Ardour finds the bundle on LV2_PATH, and keeps its own configuration apart.
export LV2_PATH="$(cd "$(dirname "$bundle")" && pwd)"
export XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"

cat >"$work/check.lua" <<'EOF'
local uri = "https://halvren.com/plugins/tarvex"
local dir, name = os.getenv ("CHECK_DIR"), "tarvex-check"
local wanted = { ["Dry Level"] = -6.0, ["Chorus On"] = 1.0 }

AudioEngine:set_backend ("None (Dummy)", "", "")

-- The plug-in's parameters by name: Ardour's parameter number and value.
local function controls (pi)
  local plugin = pi:plugin (0)
  local found = {}
  -- Ardour's LuaAPI numbers parameters in order (n); the plug-in's own
  -- calls take the port they map to.
  for n = 0, plugin:parameter_count () - 1 do
    local ok = false
    local port = plugin:nth_parameter (n, ok)
    if port < plugin:parameter_count () and plugin:parameter_is_input (port) then
      local value = ARDOUR.LuaAPI.get_plugin_insert_param (pi, n, ok)
      found[plugin:parameter_label (port)] = { index = n, value = value }
    end
  end
  return found
end

local function show (what, pi)
  local c = controls (pi)
  for label, _ in pairs (wanted) do
    print (string.format ("%s: %s = %s", what, label, c[label] and tostring (c[label].value) or "(missing)"))
  end
  return c
end

if os.getenv ("CHECK_PHASE") == "create" then
  local s = create_session (dir, name, 48000)
  assert (s, "no session")
  local tracks = Session:new_audio_track (2, 2, nil, 1, "Reverb", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
  local track = tracks:front ()
  local p = ARDOUR.LuaAPI.new_plugin (Session, uri, ARDOUR.PluginType.LV2, "")
  assert (not p:isnil (), "Ardour cannot load " .. uri)
  assert (track:add_processor_by_index (p, 0, nil, true) == 0, "cannot add the plug-in")
  local pi = p:to_insert ()

  local fresh = show ("fresh", pi)
  for label, value in pairs (wanted) do
    assert (fresh[label], "no control named " .. label)
    ARDOUR.LuaAPI.set_plugin_insert_param (pi, fresh[label].index, value)
  end
  show ("set", pi)
  Session:save_state ("", false, false, false, false, false)
  close_session ()
  return
end

-- Reopened in a process of its own, as a user reopens a session.
local s = load_session (dir, name)
assert (s, "cannot reopen the session")
local reopened = Session:route_by_name ("Reverb")
assert (not reopened:isnil (), "no track after reopening")
local again = show ("reopened", reopened:nth_plugin (0):to_insert ())
local bad = 0
for label, value in pairs (wanted) do
  if not again[label] or math.abs (again[label].value - value) > 1e-4 then
    bad = bad + 1
  end
end
close_session ()
if bad > 0 then
  print ("FAIL: " .. bad .. " values did not come back")
  os.exit (1)
end
print ("OK: Ardour shows, sets and restores the plug-in's values")
EOF

CHECK_DIR="$work/session" CHECK_PHASE=create ardour7-lua "$work/check.lua"
CHECK_DIR="$work/session" CHECK_PHASE=reopen ardour7-lua "$work/check.lua"
