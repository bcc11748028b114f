' A script client of the registered control: VBScript passes its variables
' by reference (VT_BYREF | VT_VARIANT), also to the by-reference Index of the
' row properties and to EndLabelEdit's Cancel. Prints one line per failed
' check and ends with the number of failures as its exit code.
Option Explicit
Dim failures: failures = 0
Sub Check(ok, what)
  If Not ok Then
    WScript.Echo "FAIL: " & what
    failures = failures + 1
  End If
End Sub

Dim o: Set o = CreateObject("DorvaneListView.ListView")
Dim n, t
For n = 0 To 4
  o.Add "row" & n, "key" & n, "tag" & n, "sub" & n
Next
Check o.Count = 5, "Count after five Add calls: " & o.Count

' The loop variable starts as an Integer (the literal 0) and as a Long.
Dim i, j, seen
seen = 0
For i = 0 To o.Count - 1
  If seen = 0 Then Check TypeName(i) = "Integer", "i is an Integer: " & TypeName(i)
  Check o.Text(i) = "row" & i, "Text(" & i & ") with an Integer variable: " & o.Text(i)
  Check o.ImageKey(i) = "key" & i, "ImageKey(" & i & ") with an Integer variable"
  Check o.ItemTag(i) = "tag" & i, "ItemTag(" & i & ") with an Integer variable"
  Check o.ItemSubTag(i) = "sub" & i, "ItemSubTag(" & i & ") with an Integer variable"
  Check o.Selected(i) = False, "Selected(" & i & ") with an Integer variable"
  seen = seen + 1
Next
Check seen = 5, "the Integer loop ran " & seen & " times"

seen = 0
For j = CLng(0) To CLng(o.Count - 1)
  If seen = 0 Then Check TypeName(j) = "Long", "j is a Long: " & TypeName(j)
  o.Text(j) = "long" & j
  Check o.Text(j) = "long" & j, "Text(" & j & ") written and read with a Long variable"
  t = "t" & j
  o.ItemTag(j) = t
  Check o.ItemTag(j) = "t" & j, "ItemTag(" & j & ") = a variable"
  o.ItemSubTag(j) = "s" & j
  Check o.ItemSubTag(j) = "s" & j, "ItemSubTag(" & j & ") with a Long variable"
  o.ImageKey(j) = "k" & j
  Check o.ImageKey(j) = "k" & j, "ImageKey(" & j & ") with a Long variable"
  Check o.Selected(j) = False, "Selected(" & j & ") with a Long variable"
  seen = seen + 1
Next
Check seen = 5, "the Long loop ran " & seen & " times"

' Selected with a variable: writing it makes the row current.
Dim k: k = CLng(3)
o.Selected(k) = True
Check o.Selected(k) = True, "Selected(3) after writing it"
Check o.ItemIndex = 3, "ItemIndex after Selected(3) = True: " & o.ItemIndex
Dim s: s = "2"
Check o.Text(s) = "long2", "Text with a numeric string in a variable"

' EndLabelEdit with a variable: the Cancel the member leaves is written back
' in the member's type.
Dim c
o.StartLabelEdit
c = True
o.EndLabelEdit c
Check c = True, "Cancel after EndLabelEdit True"
c = 0
o.EndLabelEdit c
Check TypeName(c) = "Boolean" And c = False, "Cancel written back as a Boolean: " & TypeName(c)
o.EndLabelEdit
Check o.Text(3) = "long3", "the row's text after the edits"

' A let from a variable, and a colour as scripts can use it.
Dim h: h = 24
o.ItemHeight = h
Check o.ItemHeight = 24, "ItemHeight let from a variable"
Check TypeName(o.MaskColor) = "Long" And o.MaskColor = &HFF00FF, "MaskColor reads as a Long"

' The refusals reach the script as its own errors.
On Error Resume Next
Dim x
x = o.Text("not a number")
Check Err.Number = 13, "a text for Index: error " & Err.Number
Err.Clear
o.Count = 3
Check Err.Number <> 0, "writing Count fails"
Err.Clear
o.Add "a", "b", "c", "d", "e"
Check Err.Number = 450, "five arguments to Add: error " & Err.Number
Err.Clear
On Error GoTo 0

If failures = 0 Then WScript.Echo "vbscript: all checks passed"
WScript.Quit failures
