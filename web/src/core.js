// The configurator's core, compiled to WebAssembly: the session that decides everything the
// page shows and sends. Every call returns at once with what to do now (see docs/web.md).
import TravoCore from './travo-core.mjs';

function fromHex(hex) {
  const bytes = new Uint8Array(hex.length / 2);
  for (let k = 0; k < bytes.length; k++) {
    bytes[k] = parseInt(hex.substr(2 * k, 2), 16);
  }
  return bytes;
}

export { fromHex };

export async function loadCore(options = {}) {
  const module = await TravoCore(options);
  const encoder = new TextEncoder();

  function take() {
    return JSON.parse(module.UTF8ToString(module._travo_take()));
  }
  function putBytes(bytes) {
    const at = module._travo_buffer(bytes.length);
    module.HEAPU8.set(bytes, at);
  }
  return {
    // A command from the page; returns what the session answers.
    command(object, now = Date.now()) {
      const text = encoder.encode(JSON.stringify(object) + '\0');
      const at = module._malloc(text.length);
      module.HEAPU8.set(text, at);
      module._travo_command(at, now);
      module._free(at);
      return take();
    },
    // A command that takes bytes with it (a log file to play back).
    commandWithBytes(object, bytes, now = Date.now()) {
      putBytes(bytes);
      return this.command(object, now);
    },
    received(bytes, now = Date.now()) {
      putBytes(bytes);
      module._travo_received(bytes.length, now);
      return take();
    },
    tick(now = Date.now()) {
      module._travo_tick(now);
      return take();
    },
  };
}
