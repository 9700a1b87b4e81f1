// DOS sharing modes between opens of one file, emulated with Linux open-file-description locks.
//
// Every open of a file through the DOS file layer holds shared OFD locks on reserved marker
// bytes that say what it does and what it denies; a new open tests the other opens' markers.
// The markers lie in a region that no data reaches and that the DOS lock service (32-bit offset
// and length) cannot name: from kShareRegion = 2^63 - 2^32 on.
//
//   kShareRegion + 0  gate          exclusive, held only while an open tests and takes its markers
//   kShareRegion + 1  reading       shared, held by every open with read access
//   kShareRegion + 2  writing       shared, held by every open with write access
//   kShareRegion + 3  denies read   shared, held by deny-read and deny-all opens
//   kShareRegion + 4  denies write  shared, held by deny-write and deny-all opens
//
// A new open is refused when it reads and another denies reading, writes and another denies
// writing, denies reading and another reads, or denies writing and another writes. That is the
// DOS sharing table (DN deny-none, DR deny-read, DW deny-write, DA deny-all; R, W, RW access;
// "yes" where the second open is allowed while the first is open):
//
//  first \ then   DN/R  DN/W DN/RW  DR/R  DR/W DR/RW  DW/R  DW/W DW/RW  DA/R  DA/W DA/RW
//  DN/R            yes   yes   yes     -     -     -   yes   yes   yes     -     -     -
//  DN/W            yes   yes   yes   yes   yes   yes     -     -     -     -     -     -
//  DN/RW           yes   yes   yes     -     -     -     -     -     -     -     -     -
//  DR/R              -   yes     -     -     -     -     -   yes     -     -     -     -
//  DR/W              -   yes     -     -   yes     -     -     -     -     -     -     -
//  DR/RW             -   yes     -     -     -     -     -     -     -     -     -     -
//  DW/R            yes     -     -     -     -     -   yes     -     -     -     -     -
//  DW/W            yes     -     -   yes     -     -     -     -     -     -     -     -
//  DW/RW           yes     -     -     -     -     -     -     -     -     -     -     -
//  DA/*              -     -     -     -     -     -     -     -     -     -     -     -
//
// The compatibility mode counts as deny-all (what DOS with file sharing makes of it between
// stations). The locks belong to the open file description, so two opens in one process contend
// like two stations, a duplicated handle shares its original's markers, and the markers go when
// the last descriptor of the description closes or the process dies. OFD locks also work over
// NFS and SMB mounts.
//
// Each open takes its markers before it tests the others', so two opens that conflict can never
// both succeed. Opens through a writable descriptor also hold the gate meanwhile, so that two of
// them do not refuse each other; a read-only descriptor cannot hold the exclusive gate, and in the
// rare case that it races a conflicting open both may be refused. A file system without locks,
// or a write-only descriptor (which cannot hold shared locks), leaves the open unchecked, as DOS
// without file sharing does.
#pragma once

#include <cstdint>

namespace vd::platform {

inline constexpr int64_t kShareRegion = INT64_C(0x7FFFFFFF00000000);
inline constexpr int64_t kShareGate = kShareRegion, kShareReading = kShareRegion + 1,
                         kShareWriting = kShareRegion + 2, kShareDeniesRead = kShareRegion + 3,
                         kShareDeniesWrite = kShareRegion + 4;

struct ShareRequest {
  bool reads = false, writes = false;              // the access the open asks for
  bool denies_read = false, denies_write = false;  // what its sharing mode denies the others
};

// Claims the markers of request for the description behind fd (opened with the given Linux
// access). Returns 0 when the open may go on, with sharing telling whether markers were taken;
// 5 with extended error 32 (recorded as the last DOS error) when another open conflicts, with no
// marker left behind.
int share_claim(int fd, bool fd_reads, bool fd_writes, ShareRequest request, bool& sharing);

// True when some other open description of the file holds sharing markers: the file is open
// through the layer elsewhere (another station, or another handle of this process).
bool share_others_present(int fd);

}  // namespace vd::platform
