// Sends the page to a section of the hosted application. The path is root-relative, so the
// page goes to it on whatever origin it is showing.
(function (path) {
  window.location.href = path;
})
