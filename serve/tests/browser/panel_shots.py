#!/usr/bin/env python3
"""Pictures of the venue panel, made by headless Chromium against the
simulators: OUT/panel-desktop.png (1280 px wide) and OUT/panel-phone.png
(360 px wide, drawn at twice the pixels as a phone does), the power rack's
chart open; OUT/log-desktop.png and OUT/log-phone.png, the event log.

    python3 panel_shots.py BUILD_DIR OUT_DIR
"""

import base64
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import panel_kit  # noqa: E402
from panel_kit import wait_until  # noqa: E402


def prepare(venue):
    """A venue in use: the bus switched on, one unit with an outlet opened
    by hand, the amplifiers drawing current, one of them over its threshold."""
    for rack, args in (('stage', ['device', 'on']), ('amps', ['system', 'on']), ('foyer', ['device', 'on'])):
        status, body = venue.api('POST', '/api/racks/%s/run' % rack, {'args': args})
        if status != 200:
            raise RuntimeError('%s %s: %s %s' % (rack, args, status, body))
    wait_until(lambda: venue.stage.state['units'][0]['state'] == 1 and venue.amps.state.get('system') == 1,
               timeout=20, what='the racks on')
    venue.api('POST', '/api/racks/stage/run', {'args': ['outlet', '5', 'open', '6']})
    venue.amps.command('load 3 2350')


def shoot(venue, width, height, scale, path, traffic_open, view='racks'):
    profile = tempfile.mkdtemp(prefix='seq-chromium-')
    browser = panel_kit.start_browser(width, height, profile, scale)
    try:
        venue.sign_in(browser)
        wait_until(lambda: browser.execute_script(
            "return document.querySelectorAll('.lamp[data-state=\"closed\"]').length") > 8, what='lamps lit')
        wait_until(lambda: browser.execute_script(
            "return document.querySelector('[data-rack=\"amps\"] [data-slot=\"3\"]').dataset.alarm") == 'yes',
            what='the alarm')
        if traffic_open:
            browser.execute_script("document.querySelector('[data-rack=\"stage\"] .traffic').open = true")
        browser.execute_script("document.querySelector('[data-rack=\"amps\"] .chart').open = true")
        if view == 'log':
            browser.execute_script("document.getElementById('viewLog').click()")
            wait_until(lambda: browser.execute_script("return document.querySelectorAll('.log-row').length") > 3,
                       what='rows of the log')
        # A few polls' worth of traffic on the line.
        wait_until(lambda: browser.execute_script(
            "return document.querySelectorAll('[data-rack=\"stage\"] .traffic tbody tr').length") >= 12,
            what='traffic rows')
        full = browser.execute_script('return document.documentElement.scrollHeight')
        shot = browser.execute_cdp_cmd('Page.captureScreenshot', {
            'format': 'png', 'captureBeyondViewport': True,
            'clip': {'x': 0, 'y': 0, 'width': width, 'height': full, 'scale': 1},
        })
        with open(path, 'wb') as f:
            f.write(base64.b64decode(shot['data']))
        print('wrote %s (%d x %d css px)' % (path, width, full))
    finally:
        browser.quit()
        shutil.rmtree(profile, ignore_errors=True)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    build, out = sys.argv[1:]
    why = panel_kit.missing_browser()
    if why:
        sys.exit('panel_shots: %s (apt-get install chromium chromium-driver python3-selenium)' % why)
    os.makedirs(out, exist_ok=True)
    venue = panel_kit.Venue(build, poll_seconds=1, amps_name='功放房', racks_extra={
        'stage': {'outlets': {'5': ['功放 1', '功放 2', '监听', '', '', '', '', '']}},
        'amps': {'outlets': ['主扩 L', '主扩 R', '超低', '', '', '', '', '', '大幕', '']}})
    try:
        prepare(venue)
        shoot(venue, 1280, 900, 1, os.path.join(out, 'panel-desktop.png'), traffic_open=True)
        shoot(venue, 360, 740, 2, os.path.join(out, 'panel-phone.png'), traffic_open=False)
        shoot(venue, 1280, 900, 1, os.path.join(out, 'log-desktop.png'), traffic_open=False, view='log')
        shoot(venue, 360, 740, 2, os.path.join(out, 'log-phone.png'), traffic_open=False, view='log')
    finally:
        venue.stop()
        venue.remove()


if __name__ == '__main__':
    main()
