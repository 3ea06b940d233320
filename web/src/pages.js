// The eight settings tabs, built from the core's own tables: captions, fields, hints and the
// buttons' names are the desktop's. What a press of a button does is the core's decision; the
// page only gathers what the fields hold and shows what the core answers.

function element(tag, attributes = {}, text = '') {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) {
    node.setAttribute(name, value);
  }
  if (text) node.textContent = text;
  return node;
}

function selectTab(buttons, panes, index) {
  buttons.forEach((button, k) => button.setAttribute('aria-selected', String(k === index)));
  panes.forEach((pane, k) => { pane.hidden = k !== index; });
}

// One record's form: its controls in the record's field order.
function buildForm(record) {
  const form = element('div', { class: 'form', 'data-record': record.identifier });
  const controls = [];
  for (const field of record.fields) {
    if (field.kind === 'number' || field.kind === 'text') {
      const label = element('label', { class: 'caption', for: field.objectName }, field.caption);
      const input = element('input', { type: 'text', id: field.objectName, disabled: '' });
      if (field.kind === 'text') input.classList.add('text');
      if (field.typedLimit > 0) input.maxLength = field.typedLimit;
      form.append(label, input, element('span', { class: 'hint' }, field.hint));
      controls.push({ field, input });
    } else if (field.kind === 'check') {
      const box = element('input', { type: 'checkbox', id: field.objectName, disabled: '' });
      const label = element('label', { class: 'option' });
      label.append(box, ` ${field.optionText}`);
      if (field.caption) form.append(element('span', { class: 'option' }, field.caption));
      form.append(label);
      controls.push({ field, box });
    } else {
      const pair = element('div', { class: field.sideBySide ? 'pair side' : 'pair' });
      if (field.caption) pair.append(element('span', {}, field.caption));
      const first = element('input', { type: 'radio', id: field.objectName, name: field.objectName, disabled: '' });
      const second = element('input', { type: 'radio', id: field.otherName, name: field.objectName, disabled: '' });
      const one = element('label');
      one.append(first, ` ${field.optionText}`);
      const other = element('label');
      other.append(second, ` ${field.otherText}`);
      pair.append(one, other);
      form.append(pair);
      controls.push({ field, first, second });
    }
  }
  return { record, form, controls };
}

function valuesOf(form) {
  return form.controls.map((c) => {
    if (c.input) return { text: c.input.value };
    if (c.box) return { on: c.box.checked };
    return { on: c.first.checked, second: c.second.checked };
  });
}

function show(form, values) {
  form.controls.forEach((c, k) => {
    const value = values[k];
    if (!value) return;
    if (c.input) c.input.value = value.text;
    else if (c.box) c.box.checked = value.on;
    else (value.on ? c.first : c.second).checked = true;
  });
}

function clear(form) {
  for (const c of form.controls) {
    if (c.input) c.input.value = '';
    else if (c.box) c.box.checked = false;
    else { c.first.checked = false; c.second.checked = false; }
  }
}

function enable(form, enabled) {
  for (const c of form.controls) {
    for (const control of [c.input, c.box, c.first, c.second]) {
      if (control) control.disabled = !enabled;
    }
  }
}

export class SettingsPages {
  // `send(command)` hands a command to the core and applies its answer.
  constructor(tables, send) {
    this.send = send;
    this.pages = [];
    this.forms = new Map(); // record identifier -> forms showing it
    const records = new Map(tables.records.map((r) => [r.identifier, r]));
    const tabBar = document.getElementById('PageControl1');
    const holder = document.getElementById('pages');
    const tabButtons = [];
    const panes = [];
    for (const descriptor of tables.pages) {
      const index = tabButtons.length;
      const button = element('button', { type: 'button', role: 'tab', id: `tab-${descriptor.objectName}` },
        descriptor.caption);
      button.addEventListener('click', () => {
        selectTab(tabButtons, panes, index);
        this.send({ cmd: 'tab' });
      });
      tabButtons.push(button);
      tabBar.append(button);

      const pane = element('div', { class: 'page', id: descriptor.objectName, role: 'tabpanel' });
      const group = element('div', { class: 'group', id: `GroupBox${descriptor.number}` });
      const page = { descriptor, forms: [], sub: 0, edit: false };
      const subButtons = [];
      const subPanes = [];
      const subBar = element('nav', { class: 'tabs', id: descriptor.subTabsName || `subtabs-${descriptor.number}` });
      descriptor.subPages.forEach((sub, k) => {
        const form = buildForm(records.get(sub.record));
        page.forms.push(form);
        const list = this.forms.get(sub.record) ?? [];
        list.push(form);
        this.forms.set(sub.record, list);
        const subPane = element('div', { id: sub.objectName });
        subPane.append(form.form);
        subPanes.push(subPane);
        if (descriptor.subPages.length > 1) {
          const subButton = element('button', { type: 'button', role: 'tab', id: `tab-${sub.objectName}` }, sub.caption);
          subButton.addEventListener('click', () => {
            page.sub = k;
            selectTab(subButtons, subPanes, k);
            this.showEditMode(page);
          });
          subButtons.push(subButton);
          subBar.append(subButton);
        }
      });
      if (subButtons.length) group.append(subBar);
      group.append(...subPanes);
      selectTab(subButtons, subPanes, 0);

      const buttons = element('div', { class: 'buttons' });
      const n = descriptor.number;
      page.ler = element('button', { type: 'button', id: `BtnLer${n}` }, 'Ler Config');
      page.editar = element('button', { type: 'button', id: `BtnEditar${n}` }, 'Editar Config');
      page.gravar = element('button', { type: 'button', id: `BtnGravar${n}`, disabled: '' }, 'Gravar Config');
      page.limpar = element('button', { type: 'button', id: `BtnLimpar${n}` }, 'Limpar Campos');
      page.ler.addEventListener('click', () => this.press('read', page));
      page.editar.addEventListener('click', () => this.press('edit', page));
      page.gravar.addEventListener('click', () => this.press('write', page));
      page.limpar.addEventListener('click', () => clear(page.forms[page.sub]));
      buttons.append(page.ler, page.editar, page.gravar, page.limpar);
      pane.append(group, buttons);
      holder.append(pane);
      panes.push(pane);
      this.pages.push(page);
    }
    selectTab(tabButtons, panes, 0);
  }

  // What every page holds, a form per record (the first that shows it), for the whole
  // configuration's work.
  allRecords() {
    const records = [];
    for (const [identifier, forms] of this.forms) {
      records.push({ identifier, fields: valuesOf(forms[0]) });
    }
    return records;
  }

  page(number) {
    return this.pages.find((p) => p.descriptor.number === number);
  }

  press(what, page, extra = {}) {
    this.send({
      cmd: what, page: page.descriptor.number, sub: page.sub,
      fields: valuesOf(page.forms[page.sub]), ...extra,
    });
  }

  // The answer to the question about the APN mode: on Yes the write goes again, confirmed.
  confirmWrite(number, sub) {
    const page = this.page(number);
    if (page) {
      page.sub = sub;
      this.press('write', page, { apnConfirmed: true });
    }
  }

  showEditMode(page) {
    page.gravar.disabled = !page.edit;
    page.editar.disabled = page.edit;
    page.forms.forEach((form, k) => enable(form, page.edit && k === page.sub));
  }

  apply(out) {
    if (out.edit) {
      for (const [number, on] of Object.entries(out.edit)) {
        const page = this.page(Number(number));
        if (page) {
          page.edit = on;
          this.showEditMode(page);
        }
      }
    }
    if (out.records) {
      for (const [identifier, values] of Object.entries(out.records)) {
        for (const form of this.forms.get(Number(identifier)) ?? []) show(form, values);
      }
    }
    if (out.focus) {
      document.getElementById(out.focus)?.focus();
    }
  }
}
