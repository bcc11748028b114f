// A script client of the registered control in JScript, which passes its
// numbers by value (32-bit integers or doubles). Prints one line per failed
// check and ends with the number of failures as its exit code.
var failures = 0;
function check(ok, what) {
  if (!ok) {
    WScript.Echo("FAIL: " + what);
    failures++;
  }
}

var o = new ActiveXObject("DorvaneListView.ListView");
for (var n = 0; n < 5; n++) o.Add("row" + n, "key" + n, "tag" + n, "sub" + n);
check(o.Count == 5, "Count after five Add calls: " + o.Count);

var seen = 0;
for (var i = 0; i < o.Count; i++) {
  check(o.Text(i) == "row" + i, "Text(" + i + ")");
  check(o.ImageKey(i) == "key" + i, "ImageKey(" + i + ")");
  check(o.ItemTag(i) == "tag" + i, "ItemTag(" + i + ")");
  check(o.ItemSubTag(i) == "sub" + i, "ItemSubTag(" + i + ")");
  check(o.Selected(i) == false, "Selected(" + i + ")");
  seen++;
}
check(seen == 5, "the loop ran " + seen + " times");

// A double that holds a whole number is an index too.
for (var d = 0.5; d < 5; d += 1) check(o.Text(d - 0.5) == "row" + (d - 0.5), "Text(" + d + " - 0.5)");

var cancel = true;
o.StartLabelEdit();
o.EndLabelEdit(cancel);
o.EndLabelEdit();
check(o.Text(0) == "row0", "the text after the edits");
check(o.MaskColor == 0xFF00FF, "MaskColor");

try {
  var t = o.Text("not a number");  // a read: a bare call would ask for a method
  check(false, "a text for Index is refused");
} catch (e) {
  // A type mismatch, as the automation code or as the script's own error.
  var code = e.number >>> 0;
  check(code == 0x80020005 || (code & 0xFFFF) == 13, "a text for Index: error " + code.toString(16));
}

if (failures == 0) WScript.Echo("jscript: all checks passed");
WScript.Quit(failures);
