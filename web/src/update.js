// The firmware update window, opened with Ctrl+Shift+A while the port is open, as on the
// desktop: the image chosen, its model, version, date and packet count, "Iniciar", the
// progress packet by packet, "Cancelar" and the verdict. The update itself is the core's.
const $ = (id) => document.getElementById(id);

export class UpdateWindow {
  constructor(send, portOpen) {
    this.send = send;
    this.portOpen = portOpen;
    this.box = $('FormAtualizacao');
    $('Button4').addEventListener('click', () => $('update-file').click());
    $('update-file').addEventListener('change', async () => {
      const file = $('update-file').files[0];
      $('update-file').value = '';
      if (!file) return;
      $('Edit1').value = file.name;
      this.send({ cmd: 'updateLoad' }, new Uint8Array(await file.arrayBuffer()));
    });
    $('Button3').addEventListener('click', () => this.send({ cmd: 'updateStart' }));
    $('Button1').addEventListener('click', () => this.send({ cmd: 'updateClose' }));
    // Escape asks to close, as the window's close button does: refused during an update.
    this.box.addEventListener('cancel', (event) => {
      event.preventDefault();
      this.send({ cmd: 'updateClose' });
    });
    document.addEventListener('keydown', (event) => {
      if (event.ctrlKey && event.shiftKey && (event.key === 'A' || event.key === 'a') && this.portOpen()) {
        event.preventDefault();
        this.show();
      }
    });
  }

  show() {
    if (this.box.open) return;
    this.send({ cmd: 'updateShow' });
    this.box.showModal();
  }

  apply(update) {
    if (update.label3) {
      $('Label3').textContent = update.label3.text;
      $('Label3').className = update.label3.colour;
    }
    for (const label of ['label8', 'label9', 'labelBaud']) {
      if (update[label] !== undefined) $(label === 'labelBaud' ? 'LabelBaud' : `Label${label.slice(5)}`).textContent = update[label];
    }
    if (update.image) {
      $('Label6').textContent = update.image.model;
      $('Label7').textContent = update.image.version;
      $('Label10').textContent = update.image.date;
      $('Label11').textContent = update.image.packets;
      if (!update.image.model) $('Edit1').value = '';
    }
    if (update.gaugeProgress !== undefined) $('GaugeProg').value = update.gaugeProgress;
    if (update.gaugeMaximum !== undefined) $('GaugeProg').max = Math.max(1, update.gaugeMaximum);
    if (update.button3 !== undefined) $('Button3').textContent = update.button3;
    if (update.button3Enabled !== undefined) $('Button3').disabled = !update.button3Enabled;
    if (update.button4Enabled !== undefined) $('Button4').disabled = !update.button4Enabled;
    if (update.button1Enabled !== undefined) $('Button1').disabled = !update.button1Enabled;
    if (update.closed) {
      $('Edit1').value = '';
      this.box.close();
    }
  }
}
