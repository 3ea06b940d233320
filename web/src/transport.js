// The page's serial access: one small interface, with Web Serial behind it.
//
//   transport.info               a short text naming the port
//   await transport.open()       115200 bit/s, 8N1; rejects with the browser's error
//   await transport.write(bytes)
//   transport.onData = (bytes) => {}
//   transport.onLost = (message) => {}   the port went away (the adapter pulled out)
//   await transport.close()

// The USB-serial chips technicians use. CDC-ACM is a class, not a vendor: its adapters are
// offered by "Escolher entre todas as portas…".
export const USB_SERIAL_FILTERS = [
  { usbVendorId: 0x0403 }, // FTDI
  { usbVendorId: 0x10c4 }, // Silicon Labs CP210x
  { usbVendorId: 0x1a86 }, // WCH CH340
  { usbVendorId: 0x067b }, // Prolific PL2303
];

const CHIP_NAMES = new Map([
  [0x0403, 'FTDI'],
  [0x10c4, 'CP210x'],
  [0x1a86, 'CH340'],
  [0x067b, 'PL2303'],
]);

function hex4(n) {
  return n.toString(16).padStart(4, '0');
}

export function describePort(info) {
  if (info.usbVendorId === undefined) {
    return 'serial';
  }
  const chip = CHIP_NAMES.get(info.usbVendorId) ?? 'USB';
  return `${chip} ${hex4(info.usbVendorId)}:${hex4(info.usbProductId ?? 0)}`;
}

export class WebSerialTransport {
  constructor(port) {
    this.port = port;
    this.usb = port.getInfo();
    this.info = describePort(this.usb);
    this.onData = null;
    this.onLost = null;
    this.closing = false;
    this.reading = null;
    this.reader = null;
    this.writes = Promise.resolve();
  }

  async open() {
    await this.port.open({
      baudRate: 115200, dataBits: 8, stopBits: 1, parity: 'none', flowControl: 'none',
      bufferSize: 65536,
    });
    this.closing = false;
    this.reading = this.readLoop();
  }

  async readLoop() {
    // A parity, framing or overrun error gives a new stream; only a lost device ends the loop.
    while (this.port.readable && !this.closing) {
      this.reader = this.port.readable.getReader();
      let failure = null;
      try {
        for (;;) {
          const { value, done } = await this.reader.read();
          if (done) break;
          if (value && value.length && this.onData) this.onData(value);
        }
      } catch (error) {
        failure = error;
      } finally {
        this.reader.releaseLock();
        this.reader = null;
      }
      if (failure && !this.closing && !this.port.readable) {
        this.closing = true;
        this.onLost?.(`${failure.name}: ${failure.message}`);
        return;
      }
    }
  }

  write(bytes) {
    // One write at a time, in order.
    this.writes = this.writes.then(async () => {
      const writer = this.port.writable.getWriter();
      try {
        await writer.write(bytes);
      } finally {
        writer.releaseLock();
      }
    });
    return this.writes;
  }

  async close() {
    this.closing = true;
    try {
      await this.reader?.cancel();
    } catch { /* the device may be gone */ }
    await this.reading;
    try {
      await this.writes;
    } catch { /* a write to a lost device */ }
    try {
      await this.port.close();
    } catch { /* already closed with its device */ }
  }

  // The same adapter as this one, plugged in again (a new SerialPort object).
  sameAdapter(port) {
    const info = port.getInfo();
    return info.usbVendorId !== undefined && info.usbVendorId === this.usb.usbVendorId &&
      info.usbProductId === this.usb.usbProductId;
  }
}
