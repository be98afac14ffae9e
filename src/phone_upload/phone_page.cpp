#include "phone_upload/phone_page.h"

namespace quillmark {

// Served byte for byte, with no templating: the page posts to its own path, so it needs
// to know nothing about the session.
const std::string_view PHONE_PAGE_HTML = R"page(<!doctype html>
<html lang="zh-Hant">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1, viewport-fit=cover">
<title>處方箋上傳</title>
<style>
  :root { color-scheme: light; }
  * { box-sizing: border-box; }
  body {
    margin: 0;
    padding: 24px 20px;
    min-height: 100vh;
    display: flex;
    flex-direction: column;
    align-items: center;
    gap: 20px;
    font-family: system-ui, -apple-system, "PingFang TC", "Microsoft JhengHei", sans-serif;
    background: #f4f6f8;
    color: #1f2937;
  }
  h1 { font-size: 1.3rem; margin: 8px 0 0; }
  .hint { color: #6b7280; font-size: .9rem; margin: 0; text-align: center; }
  .btn {
    display: block;
    width: 100%;
    max-width: 420px;
    padding: 18px;
    border: none;
    border-radius: 12px;
    font-size: 1.1rem;
    font-weight: 600;
    background: #2563eb;
    color: #fff;
    text-align: center;
  }
  .btn.secondary { background: #fff; color: #2563eb; border: 2px solid #2563eb; }
  .btn:active { opacity: .8; }
  .btn:disabled { background: #9ca3af; border-color: #9ca3af; color: #fff; }
  #status { min-height: 1.4em; font-size: 1rem; text-align: center; }
  #status.error { color: #dc2626; }
  #status.ok { color: #16a34a; }
  #count { font-size: 2.2rem; font-weight: 700; color: #2563eb; }
  .count-label { color: #6b7280; font-size: .85rem; }
  .counter { display: flex; flex-direction: column; align-items: center; gap: 2px; }
  input[type="file"] { display: none; }
</style>
</head>
<body>
  <h1>處方箋上傳</h1>
  <p class="hint">拍攝或選取處方箋照片，照片會直接傳送到藥局電腦。<br>支援 jpg / png / webp / bmp。</p>
  <button id="camera-btn" class="btn" type="button">📷 拍照上傳</button>
  <button id="album-btn" class="btn secondary" type="button">🖼 從相簿選取</button>
  <input id="camera-input" type="file" accept="image/*" capture="environment" multiple>
  <input id="album-input" type="file" accept="image/*" multiple>
  <div id="status"></div>
  <div class="counter">
    <div id="count">0</div>
    <div class="count-label">本次已上傳張數</div>
  </div>
<script>
(function () {
  var total = 0;
  var cameraBtn = document.getElementById('camera-btn');
  var albumBtn = document.getElementById('album-btn');
  var statusEl = document.getElementById('status');
  var countEl = document.getElementById('count');

  function setStatus(text, cls) {
    statusEl.textContent = text;
    statusEl.className = cls || '';
  }

  function setBusy(busy) {
    cameraBtn.disabled = busy;
    albumBtn.disabled = busy;
  }

  async function upload(files) {
    if (!files || files.length === 0) return;
    var form = new FormData();
    files.forEach(function (file) { form.append('files', file, file.name); });
    setBusy(true);
    setStatus('上傳中…', '');
    try {
      var res = await fetch(location.pathname, { method: 'POST', body: form });
      if (res.status === 404) {
        throw new Error('連線已失效，請在電腦上重新開啟上傳面板並重新掃描 QR code。');
      }
      var body = await res.json();
      if (!res.ok) {
        throw new Error(body && body.detail ? String(body.detail) : '上傳失敗，請再試一次。');
      }
      total += body.accepted;
      countEl.textContent = String(total);
      setStatus('已收到 ' + body.accepted + ' 張', 'ok');
    } catch (err) {
      setStatus((err && err.message) || '上傳失敗，請確認手機與電腦在同一網路。', 'error');
    } finally {
      setBusy(false);
    }
  }

  function wire(button, input) {
    button.addEventListener('click', function () { input.click(); });
    input.addEventListener('change', function () {
      var files = Array.prototype.slice.call(input.files || []);
      upload(files);
      input.value = '';
    });
  }

  wire(cameraBtn, document.getElementById('camera-input'));
  wire(albumBtn, document.getElementById('album-input'));
})();
</script>
</body>
</html>
)page";

}  // namespace quillmark
