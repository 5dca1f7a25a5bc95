#!/usr/bin/env bash
# The main job: builds the render tool, the test-signal tool and the plug-in
# bundles (tools/test.sh builds the rest), generates a short test signal and
# renders it through the reverb with the Init preset. Extra arguments go to
# tarvex-render (e.g. --set "Reverb Time=3 s").
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/tools/build.sh" --target tarvex-render tarvex-testsignal Tarvex_All

demo="$root/build/demo"
mkdir -p "$demo"
"$root/build/tools/testsignal/tarvex-testsignal" "$demo/test-signal.wav"
"$root/build/tools/render/tarvex-render" "$demo/test-signal.wav" "$demo/test-signal-reverb.wav" "$@"

artefacts="$root/build/plugin/Tarvex_artefacts/Release"
echo "Rendered: $demo/test-signal-reverb.wav (from $demo/test-signal.wav)"
echo "Plug-ins: $artefacts/VST3/Tarvex.vst3"
echo "          $artefacts/LV2/Tarvex.lv2"
echo "          $artefacts/Standalone/Tarvex"
