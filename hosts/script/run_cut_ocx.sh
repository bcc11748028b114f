#!/bin/sh
# run_cut_ocx.sh BXLIST OCX WORK: the control file cut short at several
# points must be refused by `info` and by loading (`register`) with a
# message naming the file, and never crash bxlist.
bxlist=$1 ocx=$2 work=$3
mkdir -p "$work" && cd "$work" || exit 1
# What an earlier run left must not decide this one.
rm -f registry registry.lock
size=$(stat -c %s "$ocx")
failed=0
for cut in 0 16 63 64 200 4096 $((size / 3)) $((size / 2)) $((size - 4096)) $((size - 1)); do
  head -c "$cut" "$ocx" > cut.ocx
  for command in info register; do
    BXLIST_REGISTRY="$work/registry" "$bxlist" --ocx cut.ocx $command cut.ocx > out.txt 2> err.txt
    rc=$?
    if [ $rc -ne 1 ] || ! grep -q 'control file "cut\.ocx": ' err.txt; then
      echo "FAIL: $command of the file cut to $cut bytes: exit $rc: $(cat err.txt)"
      failed=1
    fi
  done
done
[ ! -e registry ] || { echo "FAIL: a cut file was registered"; failed=1; }
[ $failed -eq 0 ] && echo "every cut refused"
exit $failed
