"use strict";
(function () {
  var pane = document.getElementById("scroll-pane");
  if (pane) pane.textContent = "Tidebox";
})();
