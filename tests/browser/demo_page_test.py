#!/usr/bin/python3
"""The demo page as people see it: headless Chromium loads out/index.html at several widths and
checks that every image has loaded, that nothing reaches past the window's width, and that each
mode's Japanese name is on the page as text. Then it loads images with alpha into the page's own
compositing through its file inputs and checks that every mode, blend and merge, gives exactly
the bytes lightblend-host writes for the same files. Screenshots of the whole page land in the
output directory, to be looked at.

    demo_page_test.py PAGE SCREENSHOT_DIR HOST NAME...
        HOST: a native lightblend-host; NAME: the display names the page must show
"""
import base64
import io
import os
import pathlib
import random
import subprocess
import sys
import tempfile

from PIL import Image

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


def noise_image(mode, size, generator):
    """An image of random bytes, with alpha (where the mode has it) also at 0 and 255. "P" is a
    palette with a transparency chunk, "I;16" 16-bit grey, "1" one bit a pixel."""
    if mode == "P":
        image = Image.frombytes("P", size, bytes(b % 40 for b in generator.randbytes(size[0] * size[1])))
        image.putpalette(generator.randbytes(40 * 3))
        image.info["transparency"] = bytes([0, 255] + list(generator.randbytes(30)))
        return image
    if mode == "1":
        return Image.frombytes("L", size, generator.randbytes(size[0] * size[1])).convert("1", dither=0)
    sample_bytes = 2 if mode == "I;16" else len(mode)
    image = Image.frombytes(mode, size, generator.randbytes(size[0] * size[1] * sample_bytes))
    if "A" in mode:
        alpha = bytearray(image.getchannel("A").tobytes())
        alpha[::5] = b"\0" * len(alpha[::5])
        alpha[1::5] = b"\xff" * len(alpha[1::5])
        image.putalpha(Image.frombytes("L", size, bytes(alpha)))
    return image


# The page's inputs (top, base, mask): colour with alpha over grey with alpha, then the same
# without any alpha, so the result layouts (channels from either, BASE's alpha kept, merge's
# alpha added) all occur; then the files the page must expand as the tool does.
FIXTURES = {"with alpha": ("RGBA", "LA", "L"), "without alpha": ("L", "RGB", "L"),
            "palette, 16 and 1 bit": ("P", "I;16", "1")}
# (operation, opacity, mask) for each mode
JOBS = (("blend", 64, True), ("blend", 255, False), ("merge", None, False))


def make_fixtures(directory):
    generator = random.Random(17)
    size = (37, 23)
    files = {}
    for name, modes in FIXTURES.items():
        files[name] = []
        for role, mode in zip(("top", "base", "mask"), modes):
            path = directory / f"{role}-{name.replace(' ', '-').replace(',', '')}.png"
            noise_image(mode, size, generator).save(path)
            files[name].append(path)
    return files


def host_result(host, work, operation, key, top, base, opacity, mask):
    out = work / f"host-{operation}-{key}.png"
    command = [host, operation, key, str(top), str(base), str(out)]
    if opacity is not None:
        command += ["--opacity", str(opacity)]
    if mask:
        command += ["--mask", str(mask)]
    # Its notes (a 16-bit input cut to 8 bits) are expected; a failure shows them.
    run = subprocess.run(command, capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit(f"demo_page_test: {' '.join(command)} failed:\n{run.stderr}")
    return Image.open(out)


LAYOUTS = {"L": (1, False), "LA": (1, True), "RGB": (3, False), "RGBA": (3, True)}


def differences(page, expected, what):
    """What differs between the page's result and the tool's image, as one line each."""
    channels, alpha = LAYOUTS[expected.mode]
    if (page["channels"], page["alpha"], page["width"], page["height"]) != (
            channels, alpha, expected.width, expected.height):
        return [f"{what}: the page made {page['width']}x{page['height']}, {page['channels']} "
                f"channels, alpha {page['alpha']}; the tool {expected.size}, {expected.mode}"]
    pixels = base64.b64decode(page["pixels"])
    wanted = expected.tobytes()
    if pixels != wanted:
        first = next(i for i, (a, b) in enumerate(zip(pixels, wanted)) if a != b)
        return [f"{what}: byte {first} is {pixels[first]}, the tool wrote {wanted[first]}"]
    return []


def check_compose(driver, url, host, modes, work):
    """The page's own compositing against lightblend-host, for each mode and operation."""
    files = make_fixtures(work)
    show(driver, 1024, 900)
    driver.get(url)
    field = lambda name: driver.find_element("css selector", f'#compose [data-field="{name}"]')
    settled = ("const done = arguments[arguments.length - 1];"
               "lightblendCompose.settled().then(() => done(lightblendCompose.result()));")
    choose = ("const [element, value] = arguments; element.value = value;"
              "element.dispatchEvent(new Event('input', {bubbles: true}));")
    # Dropping a file: the test's own file input holds it, a drop event carries it to the zone.
    driver.execute_script("const input = document.createElement('input'); input.type = 'file';"
                          "input.id = 'dropped'; document.body.append(input);")
    drop = ("const [zone] = arguments; const data = new DataTransfer();"
            "data.items.add(document.getElementById('dropped').files[0]);"
            "zone.dispatchEvent(new DragEvent('drop', {dataTransfer: data, bubbles: true}));")
    faults = []
    for number, (fixture, (top, base, mask)) in enumerate(files.items()):
        field("top-file").send_keys(str(top))
        if number == 0:
            field("base-file").send_keys(str(base))
        else:
            driver.find_element("id", "dropped").send_keys(str(base))
            driver.execute_script(drop, field("base-drop"))
        for key in modes:
            driver.execute_script(choose, field("mode"), key)
            for operation, opacity, masked in JOBS:
                if masked:
                    field("mask-file").send_keys(str(mask))
                else:
                    field("mask-clear").click()
                driver.find_element("css selector", f'#compose input[value="{operation}"]').click()
                if opacity is not None:
                    driver.execute_script(choose, field("opacity"), str(opacity))
                page = driver.execute_async_script(settled)
                what = f"{operation} {key} {fixture}" + (f", opacity {opacity}" if opacity else "")
                what += ", mask" if masked else ""
                if page is None:
                    status = field("status").text
                    faults.append(f"{what}: no result on the page ({status})")
                    continue
                expected = host_result(host, work, operation, key, top, base, opacity,
                                       mask if masked else None)
                faults += differences(page, expected, what)
                saved = Image.open(io.BytesIO(base64.b64decode(driver.execute_script(
                    "return lightblendCompose.savedPng();"))))
                if saved.mode != expected.mode or saved.tobytes() != expected.tobytes():
                    faults.append(f"{what}: the saved PNG differs from the tool's")
    return faults


def main():
    page, screenshots, host, names = (pathlib.Path(sys.argv[1]).resolve(), pathlib.Path(sys.argv[2]),
                                      pathlib.Path(sys.argv[3]).resolve(), sys.argv[4:])
    if not names:
        sys.exit("demo_page_test: no display names given")
    modes = [line.split("\t")[1] for line in
             subprocess.run([host, "modes"], check=True, capture_output=True, text=True).stdout.splitlines()]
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
            with tempfile.TemporaryDirectory(prefix="lightblend-compose-") as work:
                faults = check_compose(driver, page.as_uri(), host, modes, pathlib.Path(work))
            for fault in faults:
                print(f"FAIL in the page's compositing: {fault}")
            print(f"{'ok' if not faults else 'FAILED'}: the page's compositing equals lightblend-host's")
            failed += bool(faults)
            # The page with a result on it, to be looked at.
            for width in WIDTHS:
                show(driver, width, 900)
                show(driver, width, driver.execute_script("return document.documentElement.scrollHeight;"))
                driver.save_screenshot(str(screenshots / f"compose-{width}.png"))
        finally:
            driver.quit()
    print(f"demo page: {len(WIDTHS) + 1 - failed} passed, {failed} failed")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
