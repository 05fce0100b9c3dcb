#!/usr/bin/python3
"""vextrel-preview in headless Chromium driven by Selenium: the page on a demo clip, a choice,
a colour and a double changed and two keys set; the frame shown must equal, pixel for pixel,
what vextrel-render writes with the command line the page shows, and with the preset the page
saves. A page with a wrong token gets nothing. Writes a screenshot of the page.

Usage: preview_test.py BUILD_DIR [--screenshot PATH]
"""

import argparse
import base64
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait


def browser(downloads):
    options = webdriver.ChromeOptions()
    options.binary_location = os.environ.get("CHROMIUM", "/usr/bin/chromium")
    for flag in ("--headless=new", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--user-data-dir=" + os.path.join(downloads, "profile")):
        options.add_argument(flag)
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium refuses to start as root without it
    options.add_experimental_option("prefs", {"download.default_directory": downloads,
                                              "download.prompt_for_download": False})
    driver = webdriver.Chrome(service=Service(os.environ.get("CHROMEDRIVER",
                                                             "/usr/bin/chromedriver")),
                              options=options)
    driver.set_window_size(1400, 860)
    return driver


def settle(driver):
    """Waits until the newest frame request is answered and returns the page's status."""
    WebDriverWait(driver, 120).until(
        lambda d: d.execute_script("return state.done === state.request && state.request > 0"))
    return driver.find_element(By.ID, "status").text


def shown_png(driver, path):
    data = driver.execute_async_script(
        "const done = arguments[0];"
        "state.shown.png.arrayBuffer().then((b) => {"
        "  let s = ''; for (const c of new Uint8Array(b)) { s += String.fromCharCode(c); }"
        "  done(btoa(s)); });")
    with open(path, "wb") as out:
        out.write(base64.b64decode(data))


def run_render(words, build, cwd):
    assert words[0] == "vextrel-render", words
    subprocess.run([os.path.join(build, "bin", "vextrel-render"), "-q"] + words[1:], cwd=cwd,
                   check=True)


def same_pixels(a, b):
    result = subprocess.run(["idiff", "-fail", "0", "-failpercent", "0", a, b],
                            capture_output=True, text=True)
    return result.returncode == 0, result.stdout


def row(driver, name):
    return driver.find_element(By.CSS_SELECTOR, f'.param[data-name="{name}"]')


def set_fields(driver, name, values):
    """Types `values` into the numeric fields of parameter `name`; the last one sends."""
    fields = row(driver, name).find_elements(By.CSS_SELECTOR, "input[type=number]")
    assert len(fields) == len(values), (name, len(fields))
    driver.execute_script(
        "const [fields, values] = arguments;"
        "fields.forEach((f, i) => { f.value = values[i]; });"
        "fields[fields.length - 1].dispatchEvent(new Event('change'));", fields, values)
    assert settle(driver) == "", driver.find_element(By.ID, "status").text


def go_to(driver, frame):
    driver.execute_script("goTo(arguments[0])", frame)
    assert settle(driver) == ""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--screenshot")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    work = tempfile.mkdtemp(prefix="vextrel-browser-")
    clip = os.path.join(work, "clip_%04d.png")
    subprocess.run([os.path.join(build, "bin", "vextrel-make-demo-clip"), clip, "--frames", "6",
                    "--width", "640", "--height", "360"], check=True, stdout=subprocess.DEVNULL)
    preview = subprocess.Popen([os.path.join(build, "bin", "vextrel-preview"), clip],
                               cwd=work, stdout=subprocess.PIPE, text=True)
    driver = None
    try:
        line = preview.stdout.readline()
        assert line.startswith("vextrel-preview: open http://127.0.0.1:"), line
        address = line.split()[-1]
        base = address.split("/?token=")[0]
        driver = browser(work)
        driver.get(address)
        assert driver.current_url == base + "/", driver.current_url  # the token left the address
        WebDriverWait(driver, 60).until(lambda d: d.find_elements(By.CSS_SELECTOR, ".param"))
        assert settle(driver) == ""

        # A choice, a colour and a double; then two keys of another double.
        Select(row(driver, "ConnectType").find_element(By.TAG_NAME, "select")) \
            .select_by_visible_text("Dotted")
        assert settle(driver) == ""
        set_fields(driver, "NodeColor", ["0.2", "0.8", "0.4"])
        set_fields(driver, "LineCurvature", ["40"])
        row(driver, "LineWidth").find_element(By.CSS_SELECTOR, "button.key").click()
        assert settle(driver) == ""
        go_to(driver, 5)
        set_fields(driver, "LineWidth", ["6"])
        go_to(driver, 3)
        for name in ("ConnectType", "NodeColor", "LineCurvature", "LineWidth"):
            assert "changed" in row(driver, name).get_attribute("class"), name
        assert "keyed" in row(driver, "LineWidth").get_attribute("class")
        # Between its keys the field shows the blend: 1 at frame 1, 6 at frame 5.
        width = row(driver, "LineWidth").find_element(By.CSS_SELECTOR, "input[type=number]")
        assert float(width.get_attribute("value")) == 3.5, width.get_attribute("value")

        shown = os.path.join(work, "shown.png")
        shown_png(driver, shown)
        command = driver.find_element(By.ID, "command").text
        words = shlex.split(command)
        for expected in ("--set", "ConnectType=Dotted", "NodeColor=0.2,0.8,0.4",
                         "LineCurvature=40", "LineWidth@1=1", "LineWidth@5=6"):
            assert expected in words, (expected, command)
        run_render(words, build, work)
        same, report = same_pixels(shown, os.path.join(work, "look_0003.png"))
        assert same, "the frame shown differs from vextrel-render's:\n" + report

        # The preset the page saves renders the same look through --settings.
        driver.find_element(By.ID, "save-preset").click()
        preset = os.path.join(work, "look.json")
        deadline = time.time() + 30
        while not os.path.exists(preset) and time.time() < deadline:
            time.sleep(0.2)
        assert os.path.exists(preset), "no preset was downloaded"
        plain = [w for i, w in enumerate(words)
                 if w not in ("--set", "--key") and words[i - 1] not in ("--set", "--key")]
        run_render(plain[:-2] + ["--settings", preset, plain[-2], "settings_%04d.png"], build,
                   work)
        same, report = same_pixels(shown, os.path.join(work, "settings_0003.png"))
        assert same, "the preset renders another frame:\n" + report

        # Loaded back after a reset, the preset gives the same look and command line.
        driver.find_element(By.ID, "reset-all").click()
        assert settle(driver) == ""
        assert "--set" not in driver.find_element(By.ID, "command").text
        driver.find_element(By.ID, "load-preset").send_keys(preset)
        WebDriverWait(driver, 30).until(
            lambda d: d.find_element(By.ID, "command").text == command)
        assert settle(driver) == ""

        screenshot = os.path.join(build, "preview.png")
        driver.save_screenshot(screenshot)
        if args.screenshot:
            driver.save_screenshot(args.screenshot)

        # Without the cookie and with a wrong token, nothing of the page or the API.
        driver.delete_all_cookies()
        driver.get(base + "/?token=" + "0" * 32)
        assert "no valid token" in driver.page_source, driver.page_source
        assert not driver.find_elements(By.ID, "panel")
        status = driver.execute_async_script(
            "fetch('/api/look').then((r) => arguments[0](r.status))")
        assert status == 403, status
        print("preview browser test: passed")
        shutil.rmtree(work)  # kept when something failed, to be looked at
    finally:
        if driver:
            driver.quit()
        preview.terminate()
        preview.wait(timeout=30)


if __name__ == "__main__":
    sys.exit(main())
