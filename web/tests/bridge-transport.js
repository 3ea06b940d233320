// The page's serial transport in the tests: injected with page.addInitScript before the page's
// own scripts run, it defines window.travoTransportFactory, which the page prefers to Web
// Serial. Each transport stands for the one emulated adapter, bridged to Node (tests/harness.mjs)
// through Playwright bindings:
//   window.travoBridgeControl(op, id) -> null | error text     op: 'open' or 'close'
//   window.travoBridgeWrite(id, base64) -> null | error text
// and Node calls back:
//   window.travoBridgeDeliver(id, base64)   bytes the tracker sent, in order
//   window.travoBridgeLose(message)         the adapter was pulled
//   window.travoBridgeComeBack()            it is plugged in again: the page is told by a
//                                           "travo-transport-connect" event on window
// As with Web Serial, a lost transport stays dead: its writes and opens fail, and while the
// adapter is away the factory (the port chooser) has no port to offer. Once it is back, the
// factory gives a new transport that works.
(() => {
    const LOST = 'NetworkError: The device has been lost.';
    const NO_PORT = 'NotFoundError: No port selected by the user.';
    // Ids are unique across reloads, so Node never takes a new page's transport for the old one.
    const pageToken = Math.random().toString(36).slice(2, 10);
    let nextNumber = 1;
    let deviceLost = false;
    const live = new Map();  // id -> transport, from the start of open() to close or loss

    const toBase64 = (u8) => {
        let text = '';
        for (let i = 0; i < u8.length; i += 0x8000) {
            text += String.fromCharCode.apply(null, u8.subarray(i, i + 0x8000));
        }
        return btoa(text);
    };
    const fromBase64 = (b64) => {
        const text = atob(b64);
        const u8 = new Uint8Array(text.length);
        for (let i = 0; i < text.length; ++i) {
            u8[i] = text.charCodeAt(i);
        }
        return u8;
    };

    class BridgeTransport {
        #id = `${pageToken}-${nextNumber++}`;
        #state = 'closed';  // closed, opening, open, lost
        #onData = null;
        #pending = [];  // chunks that came before onData was set
        info = 'emulador';
        onLost = null;

        get onData() {
            return this.#onData;
        }
        set onData(handler) {
            this.#onData = handler;
            if (typeof handler === 'function' && this.#pending.length > 0) {
                const chunks = this.#pending.splice(0);
                queueMicrotask(() => chunks.forEach((chunk) => this.#deliver(chunk)));
            }
        }

        async open() {
            if (this.#state === 'lost') {
                throw new Error(LOST);
            }
            if (this.#state !== 'closed') {
                throw new Error('InvalidStateError: The port is already open.');
            }
            this.#state = 'opening';
            live.set(this.#id, this);
            const refusal = await window.travoBridgeControl('open', this.#id);
            if (this.#state !== 'opening') {
                throw new Error(this.#state === 'lost' ? LOST : 'AbortError: The port was closed.');
            }
            if (refusal) {
                this.#state = 'closed';
                live.delete(this.#id);
                throw new Error(refusal);
            }
            this.#state = 'open';
        }

        async write(u8) {
            if (!(u8 instanceof Uint8Array)) {
                throw new TypeError('write() takes a Uint8Array');
            }
            if (this.#state !== 'open') {
                throw new Error(this.#state === 'lost' ? LOST : 'InvalidStateError: The port is closed.');
            }
            const refusal = await window.travoBridgeWrite(this.#id, toBase64(u8));
            if (refusal) {
                throw new Error(refusal);
            }
        }

        async close() {
            const wasLive = this.#state === 'open' || this.#state === 'opening';
            if (this.#state !== 'lost') {
                this.#state = 'closed';
            }
            live.delete(this.#id);
            this.#pending = [];
            if (wasLive) {
                await window.travoBridgeControl('close', this.#id);
            }
        }

        #deliver(chunk) {
            if (this.#state !== 'open' && this.#state !== 'opening') {
                return;
            }
            if (typeof this.#onData === 'function') {
                this.#onData(chunk);
            } else {
                this.#pending.push(chunk);
            }
        }

        static deliver(id, b64) {
            live.get(id)?.#deliver(fromBase64(b64));
        }

        static lose(message) {
            for (const transport of [...live.values()]) {
                transport.#state = 'lost';
                transport.#pending = [];
                live.delete(transport.#id);
                if (typeof transport.onLost === 'function') {
                    // One failing handler must not keep the others from hearing of the loss.
                    try {
                        transport.onLost(message);
                    } catch (error) {
                        queueMicrotask(() => {
                            throw error;
                        });
                    }
                }
            }
        }
    }

    window.travoTransportFactory = async () => {
        if (deviceLost) {
            throw new Error(NO_PORT);
        }
        return new BridgeTransport();
    };
    window.travoBridgeDeliver = (id, b64) => BridgeTransport.deliver(id, b64);
    window.travoBridgeLose = (message) => {
        deviceLost = true;
        BridgeTransport.lose(message || LOST);
    };
    // As navigator.serial fires "connect", the page hears the adapter come back.
    window.travoBridgeComeBack = () => {
        deviceLost = false;
        window.dispatchEvent(new Event('travo-transport-connect'));
    };
})();
