// Drives the login page in Chromium against a running greeter; exits non-zero on the first
// failed check. usage: node login_page.mjs PORT SESSION_COMMAND SESSION_WORDS_JSON
import { chromium } from "playwright-core";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const [port, sessionCommand, sessionWords] = process.argv.slice(2);
const TIMEOUT = 15000;

// Field values and the words the page must send for them.
const SPLIT_CASES = [
  [
    "lumora-core --command 'cage -s -- firefox --kiosk --no-remote http://127.0.0.1:12800'",
    ["lumora-core", "--command", "cage -s -- firefox --kiosk --no-remote http://127.0.0.1:12800"],
  ],
  ['a "b c" d', ["a", "b c", "d"]],
  ['--x="a b"', ["--x=", "a b"]],
  ['a"b', ["a", "b"]],
  ["it's", ["it", "s"]],
  ['""', [""]],
  ["x''y", ["x", "", "y"]],
  ["a\\ b", ["a\\", "b"]],
  ["  A=1\tB=2  ", ["A=1", "B=2"]],
  ["", []],
  ["   ", []],
];

const userDataDir = mkdtempSync(join(tmpdir(), "lumora-browser-"));
const context = await chromium.launchPersistentContext(userDataDir, {
  executablePath: "/usr/bin/chromium",
  headless: true,
  args: [
    "--headless",
    "--no-sandbox",
    "--disable-gpu",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
  ],
});

try {
  const page = context.pages()[0] ?? (await context.newPage());
  page.setDefaultTimeout(TIMEOUT);
  const sent = [];
  page.on("websocket", (socket) =>
    socket.on("framesent", (frame) => sent.push(JSON.parse(frame.payload))),
  );
  const nextSent = async (count) => {
    await waitFor(() => sent.length >= count, "message " + count + " from the page");
    return sent[count - 1];
  };

  const input = page.locator("#input");
  const promptTexts = () => page.locator(".prompt > div").allTextContents();
  const logText = () => page.locator(".log").textContent();
  const submit = async (value) => {
    await input.fill(value);
    await page.locator(".submit-btn").click();
  };
  const waitPrompts = (count) =>
    page.waitForFunction((n) => document.querySelectorAll(".prompt > div").length === n, count);

  await page.goto("http://127.0.0.1:" + port + "/");
  await waitFor(async () => (await logText()).includes("已连接到服务器"), "the connection");
  assert.equal(await page.locator("#session-cmd").inputValue(), sessionCommand);
  assert.equal(await page.title(), "Lumora 登录管理器");

  // An empty name is refused on the page itself.
  await submit("   ");
  await waitPrompts(2);
  assert.deepEqual(await promptTexts(), ["用户名：", "请输入用户名"]);
  assert.equal(sent.length, 0);

  // The name is sent trimmed; a secret prompt makes the input a password field.
  await submit("  alice \t");
  assert.deepEqual(await nextSent(1), { type: "AUTH_REQUEST", username: "alice" });
  await page.waitForFunction(() => document.getElementById("input").type === "password");
  assert.equal(await input.getAttribute("placeholder"), "请输入密钥");
  assert.deepEqual((await promptTexts()).slice(-1), ["Password: "]);

  // The answer is sent as typed; the refusal resets the form.
  await submit("  wrong ");
  assert.deepEqual(await nextSent(2), { type: "AUTH_RESPONSE", response: "  wrong " });
  await waitFor(async () => (await logText()).includes("✖ 错误：pam_authenticate: AUTH_ERR"), "the refusal");
  await waitPrompts(1);
  assert.deepEqual(await promptTexts(), ["用户名："]);
  assert.equal(await input.evaluate((e) => e.type), "text");
  assert.equal(await input.getAttribute("placeholder"), "请输入用户名");
  assert.equal(await input.inputValue(), "");

  // A visible prompt after a secret one turns the field back; both prompts stay.
  await submit("two-prompts");
  await nextSent(3);
  await page.waitForFunction(() => document.getElementById("input").type === "password");
  await submit("first");
  await nextSent(4);
  await page.waitForFunction(() => document.getElementById("input").type === "text");
  assert.equal(await input.getAttribute("placeholder"), "请输入文本");
  assert.deepEqual(await promptTexts(), ["用户名：", "Password: ", "Code:"]);
  await submit("second");
  await nextSent(5);
  const refusedStart = await nextSent(6);
  // The session command the greeter wrote into the page, split as it stood.
  assert.deepEqual(refusedStart, { type: "START_SESSION", cmd: JSON.parse(sessionWords), env: [] });
  await waitPrompts(1);

  // After success the page sends the two fields split into words.
  await page.locator("summary").click();
  for (const [value, words] of SPLIT_CASES) {
    await page.locator("#session-cmd").fill(value);
    await page.locator("#session-env").fill(value);
    const before = sent.length;
    await submit("alice");
    await nextSent(before + 1);
    await page.waitForFunction(() => document.getElementById("input").type === "password");
    await submit("secret");
    const start = await nextSent(before + 3);
    assert.deepEqual(start, { type: "START_SESSION", cmd: words, env: words }, "field " + JSON.stringify(value));
    await waitPrompts(1);
  }
  // Leaving the page closes the socket with a close frame that has no reason.
  await page.goto("about:blank");
  console.log("login page in Chromium: ok");
} finally {
  await context.close();
  rmSync(userDataDir, { recursive: true, force: true });
}

async function waitFor(condition, what) {
  const deadline = Date.now() + TIMEOUT;
  while (Date.now() < deadline) {
    if (await condition()) return;
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  throw new Error("timed out waiting for " + what);
}
