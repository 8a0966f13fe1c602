#!/usr/bin/env bash
# scripts/panel-shots.sh: pictures of the venue panel (seqctl serve) made by
# headless Chromium against the simulators: docs/panel-desktop.png and
# docs/panel-phone.png (360 px wide). Builds what it needs into build/
# (SEQ_BUILD_DIR for another build directory); needs chromium,
# chromium-driver and python3-selenium (scripts/install-deps.sh test).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${SEQ_BUILD_DIR:-build}
[ -d "$build" ] || scripts/build.sh "$build" RelWithDebInfo
cmake --build "$build" --target seqctl korvel-sim power-sim -j "$(nproc 2>/dev/null || echo 2)"
python=python3
[ -x /usr/bin/python3 ] && python=/usr/bin/python3  # where Debian's python3-selenium is
"$python" serve/tests/browser/panel_shots.py "$build" docs
