#!/usr/bin/env python3
"""Writes the seed inputs of the libFuzzer targets, one folder per target beside this file.

scripts/run_fuzzers.sh starts each target from a copy of its folder. Run this again after changing
a seed here; files it does not write are left alone.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def put(target, name, data):
    folder = os.path.join(HERE, target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode('latin-1')
    with open(os.path.join(folder, name), 'wb') as f:
        f.write(data)


def strtointdef():
    # UTF-16LE text; a byte with its high bit set picks a character of the target's own alphabet.
    for name, text in [('decimal', '  -123'), ('int32-max', '2147483647'), ('int32-min', '-2147483648'),
                       ('overflow', '2147483648'), ('hex-dollar', '$FF'), ('hex-0x', '0x7fffffff'),
                       ('hex-negated', '-0X80000000'), ('hex-x', 'xDEADbeef'), ('hex-too-long', '$123456789'),
                       ('trailing-letter', '12a'), ('lone-prefix', '0x'), ('leading-zeros', '+000000000000042')]:
        put('fuzz_strtointdef', name, text.encode('utf-16-le'))
    put('fuzz_strtointdef', 'alphabet-bytes', bytes([0x80, 0x82, 0x87, 0x88, 0x89, 0x9d]))


def cmdline():
    # The arguments after the program name, NUL between them.
    for name, args in [('profile', ['-p:lab']), ('profile-slash-upper', ['/PLAB']),
                       ('every-switch', ['-h:127.0.0.1', '-s:64', '-i:500', '-x:100', '-y:$20', '-a:3']),
                       ('host-then-profile', ['127.0.0.1', '-p:lab', '-a:0']),
                       ('profile-climbs-out', ['-a:5', '-p:..\\Other']),
                       ('profile-leading-backslash', ['-p:\\..\\..\\Elant']),
                       ('sql-quote', ["-p:'; DROP TABLE keys; --"]),
                       ('record-option', ['--record', '/dev/null', '-h:localhost']),
                       ('empty-and-lone', ['', '-', '/', '-q:1']),
                       ('numbers-at-limits', ['-a:-2147483648', '-x:$FFFFFFFF', '-y:2147483648'])]:
        put('fuzz_cmdline', name, '\0'.join(args))
    put('fuzz_cmdline', 'not-utf8', b'-h:\xff\xfe\xc3\x28\0-p:\xe2\x82')


def regfile():
    # Registry export files.
    h = 'Windows Registry Editor Version 5.00\r\n\r\n'
    put('fuzz_regfile', 'header-only', h)
    put('fuzz_regfile', 'values',
        h + '[HKEY_LOCAL_MACHINE\\Software\\Hollin\\Elant]\r\n"HostName"="127.0.0.1"\r\n@="default"\r\n'
        '"AutoStart"=dword:00000003\r\n"q"=hex(b):ff,ff,ff,ff,ff,ff,ff,ff\r\n')
    put('fuzz_regfile', 'escapes-continuation',
        h + '[HKLM\\a]\r\n"s"="x\\\\y\\"z"\r\n@=dword:1\r\n"b"=hex:01,\\\r\n  02\r\n"n"=hex(0):\r\n')
    put('fuzz_regfile', 'deletions', h + '[-HKCU\\gone]\r\n[HKCU\\x]\r\n"v"=-\r\n')
    put('fuzz_regfile', 'multi-sz-expand',
        h + '[HKEY_CURRENT_USER\\m]\r\n"list"=hex(7):61,00,00,00,62,00,00,00,00,00\r\n'
        '"path"=hex(2):25,00,48,00,4f,00,4d,00,45,00,25,00,00,00\r\n')
    put('fuzz_regfile', 'bad-hex', h + '[HKLM\\a]\r\n"bad"=hex:1,2,3\r\n')
    put('fuzz_regfile', 'utf16-bom', b'\xff\xfe' + (h + '[HKEY_CURRENT_USER\\k]\r\n"v"="\u00e4"\r\n').encode('utf-16-le'))
    put('fuzz_regfile', 'utf8-bom-lf',
        b'\xef\xbb\xbf' + (h.replace('\r\n', '\n') + '[HKCU\\k]\n"v"=dword:ffffffff\n').encode('utf-8'))


def regnames():
    # Little-endian 16-bit units: per section "start again" (even) or "go deeper", a key name
    # (length, units), a value count, and per value a name, a type and data units.
    def units(*us):
        return b''.join(struct.pack('<H', u) for u in us)
    o = ord
    put('fuzz_regnames', 'plain-tree',
        units(0, 1, o('a'), 2, 0, 1, 2, o('x'), 0, 4, o('d'), 1, 5, o('v'), 7, 4, o('a'), 0, 0, 0, 1, 1, o('b'), 0))
    put('fuzz_regnames', 'key-name-forges-section',
        units(0, 9, o('x'), o(']'), o('\r'), o('\n'), o('['), o('H'), o('K'), o('L'), o('M'), 0))
    put('fuzz_regnames', 'value-name-lf', units(0, 1, o('k'), 1, 3, o('a'), o('\n'), o('b'), 1, 2, o('x'), 0))
    put('fuzz_regnames', 'awkward-units',
        units(0, 8, o('-'), o(' '), o(']'), o('['), o(';'), o('='), o('"'), o(' '), 3,
              6, o('"'), o('\\'), o('@'), o('='), 0xD800, o(' '), 1, 4, o('a'), 0, o('b'), 0,
              1, o('@'), 4, 2, 1, 2, 3, 4, 4, 0x2028, 0x0085, o('\t'), 0xFFFF, 11, 3, 1, 2, 3,
              1, 3, o('a'), 0xDFFF, o('z'), 0))
    put('fuzz_regnames', 'deep-path', units(*([1, 2, o('k'), o('1')] * 12)))


def checksum(b):
    if len(b) % 2:
        b += b'\0'
    s = sum(struct.unpack('!%dH' % (len(b) // 2), b))
    while s >> 16:
        s = (s & 0xffff) + (s >> 16)
    return ~s & 0xffff


def icmp(type_, code, rest, payload=b''):
    b = struct.pack('!BBH4s', type_, code, 0, rest) + payload
    return b[:2] + struct.pack('!H', checksum(b)) + b[4:]


def ipv4(payload, src='127.0.0.1', dst='127.0.0.1', ttl=64, options=b''):
    ihl = 5 + len(options) // 4
    header = struct.pack('!BBHHHBBH4s4s', 0x40 | ihl, 0, 4 * ihl + len(payload), 0x1234, 0, ttl, 1, 0,
                         bytes(map(int, src.split('.'))), bytes(map(int, dst.split('.')))) + options
    header = header[:10] + struct.pack('!H', checksum(header)) + header[12:]
    return header + payload


def icmp_reply():
    # ICMP messages as a datagram socket delivers them, and with an IPv4 header as a raw one does.
    ident_seq = struct.pack('!HH', 0x1234, 7)
    reply = icmp(0, 0, ident_seq, bytes(range(32)))
    request = icmp(8, 0, ident_seq, bytes(56))
    quoted = ipv4(request, dst='127.0.0.9')[:28]  # the request's IP header and first 8 bytes
    put('fuzz_icmp_reply', 'echo-reply-datagram', reply)
    put('fuzz_icmp_reply', 'echo-reply-raw', ipv4(reply))
    put('fuzz_icmp_reply', 'echo-reply-raw-ip-options', ipv4(reply, options=b'\x01\x01\x01\x00'))
    put('fuzz_icmp_reply', 'echo-reply-bad-checksum', ipv4(reply[:2] + b'\0\0' + reply[4:]))
    put('fuzz_icmp_reply', 'echo-request-raw', ipv4(request))
    put('fuzz_icmp_reply', 'unreachable-raw', ipv4(icmp(3, 1, b'\0\0\0\0', quoted), src='127.0.0.2'))
    put('fuzz_icmp_reply', 'time-exceeded-datagram', icmp(11, 0, b'\0\0\0\0', quoted))
    put('fuzz_icmp_reply', 'parameter-problem-raw', ipv4(icmp(12, 0, b'\x14\0\0\0', quoted)))
    put('fuzz_icmp_reply', 'header-only-reply', icmp(0, 0, struct.pack('!HH', 1, 1)))
    put('fuzz_icmp_reply', 'truncated-ip-header', ipv4(reply)[:12])


if __name__ == '__main__':
    strtointdef()
    cmdline()
    regfile()
    regnames()
    icmp_reply()
