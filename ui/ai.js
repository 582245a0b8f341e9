// The AI popup (placeholder until its tasks are built): it shows that it was opened.
(function () {
  'use strict';

  const status = document.getElementById('status');

  window.mirtelShell.listen('ai-open', function () {
    status.textContent = 'Đã mở.';
  });
})();
