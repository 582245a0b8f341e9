// The settings page (placeholder until its tabs are built): it collects the pending
// tab once after loading and on "open-tab", as the real page will.
(function () {
  'use strict';

  const status = document.getElementById('status');
  const tab = document.getElementById('tab');

  function showTab() {
    window.mirtelShell.invoke('take_tab').then(function (name) {
      if (name === null) return;
      tab.textContent = name;
      tab.hidden = false;
    }, function (error) {
      status.textContent = String(error);
    });
  }

  window.mirtelShell.listen('open-tab', showTab);
  showTab();
  status.textContent = 'Trang cài đặt đang được xây dựng.';
})();
