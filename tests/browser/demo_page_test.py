#!/usr/bin/python3
"""The demo page as people see it: headless Chromium loads out/index.html at several widths and
checks that every image has loaded, that nothing reaches past the window's width, and that each
mode's Japanese name is on the page as text. Screenshots of the whole page land in the output
directory, to be looked at.

    demo_page_test.py PAGE SCREENSHOT_DIR NAME...    NAME: the display names the page must show
"""
import os
import pathlib
import sys
import tempfile

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

WIDTHS = (1024, 1920)


def browser(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--hide-scrollbars", f"--user-data-dir={profile}"):
        options.add_argument(flag)
    # Chromium's sandbox refuses to start as root; anyone else keeps it.
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


def show(driver, width, height):
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": width, "height": height, "deviceScaleFactor": 1,
                            "mobile": False})


def check_page(driver, url, width, names, screenshots):
    faults = []
    show(driver, width, 900)
    driver.get(url)
    driver.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "Promise.all([...document.images].map(i => i.decode().catch(() => null)))"
        ".then(() => document.fonts.ready).then(() => done());")
    broken = driver.execute_script(
        "return [...document.images].filter(i => !i.complete || i.naturalWidth === 0)"
        ".map(i => i.getAttribute('src'));")
    if broken:
        faults.append(f"images not loaded: {', '.join(broken)}")
    if driver.execute_script("return document.images.length;") == 0:
        faults.append("no images on the page")
    overflow = driver.execute_script(
        "return [document.documentElement.scrollWidth, document.documentElement.clientWidth];")
    if overflow[0] > overflow[1]:
        faults.append(f"page is {overflow[0]} px wide in a {overflow[1]} px window")
    wide = driver.execute_script(
        "return [...document.querySelectorAll('body *')]"
        ".filter(e => e.getBoundingClientRect().right > document.documentElement.clientWidth + 0.5)"
        ".map(e => e.tagName + (e.className ? '.' + e.className : ''));")
    if wide:
        faults.append(f"reaching past the right edge: {', '.join(sorted(set(wide)))}")
    text = driver.execute_script("return document.body.innerText;")
    for name in names:
        if name not in text:
            faults.append(f"display name {name} is not on the page as text")
    # One line each: a name that wraps inside itself is broken mid-word.
    split = driver.execute_script(
        "return [...document.querySelectorAll('[lang=ja]')]"
        ".filter(e => e.getClientRects().length > 1).map(e => e.textContent);")
    if split:
        faults.append(f"names broken across lines: {', '.join(split)}")
    height = driver.execute_script("return document.documentElement.scrollHeight;")
    show(driver, width, height)
    shot = screenshots / f"demo-{width}.png"
    driver.save_screenshot(str(shot))
    return faults, shot


def main():
    page, screenshots, names = pathlib.Path(sys.argv[1]).resolve(), pathlib.Path(sys.argv[2]), sys.argv[3:]
    if not names:
        sys.exit("demo_page_test: no display names given")
    screenshots.mkdir(parents=True, exist_ok=True)
    failed = 0
    with tempfile.TemporaryDirectory(prefix="lightblend-chromium-") as profile:
        driver = browser(profile)
        try:
            for width in WIDTHS:
                faults, shot = check_page(driver, page.as_uri(), width, names, screenshots)
                for fault in faults:
                    print(f"FAIL at {width} px: {fault}")
                print(f"{'ok' if not faults else 'FAILED'}: {width} px, screenshot {shot}")
                failed += bool(faults)
        finally:
            driver.quit()
    print(f"demo page: {len(WIDTHS) - failed} passed, {failed} failed")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
