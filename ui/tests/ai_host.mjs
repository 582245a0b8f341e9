// The AI popup page's host for the page suites: the real bridge serving the page,
// the agent's popup commands faked (each call is printed), the AI core's pure
// commands real, and the test playing the agent's events. Also the payloads the
// suites open the popup with.
import {HostProcess} from './host_process.mjs';

const HOST = process.env.MIRTEL_AI_PAGE_HOST;

// Each call of a faked command is printed as "call <name> <json args>"; a drag as
// "drag".
export class AiPageHost extends HostProcess {
  constructor() {
    super(HOST, 'MIRTEL_AI_PAGE_HOST');
    this.calls = [];
  }
  take(line) {
    if (line.startsWith('call ')) {
      const rest = line.slice(5);
      const space = rest.indexOf(' ');
      this.calls.push({name: rest.slice(0, space), args: JSON.parse(rest.slice(space + 1))});
      return true;
    }
    return line === 'drag';
  }
  async start() {
    const first = await super.start();
    this.port = first.port;
    this.token = first.ai;
  }
  url() {
    return `http://127.0.0.1:${this.port}/ai.html#${this.token}`;
  }
  emit(event, payload) {
    return this.command(`emit ${event} ${JSON.stringify(payload)}`);
  }
  reply(name, value) {
    return this.command(`reply ${name} ${JSON.stringify(value)}`);
  }
  reject(name, text) {
    return this.command(`reject ${name} ${text}`);
  }
  async until(condition, what = 'the page never got there') {
    const deadline = Date.now() + 10000;
    while (!(await condition())) {
      if (Date.now() > deadline) throw new Error(what);
      await new Promise((wake) => setTimeout(wake, 10));
    }
  }
  // Waits for the next call of that command made after `from` calls, and returns it.
  async call(name, from) {
    let found;
    await this.until(() => {
      found = this.calls.slice(from).find((c) => c.name === name);
      return !!found;
    }, `no call of ${name}`);
    return found;
  }
  // Opens the popup on the page and waits until it shows the given view.
  async open(page, payload, viewId) {
    const from = this.calls.length;
    // The stream may still be connecting on the first opening: repeat until seen.
    await this.until(async () => {
      if (this.calls.slice(from).some((c) => c.name === 'ai_view')) return true;
      await this.emit('ai-open', payload);
      await new Promise((wake) => setTimeout(wake, 30));
      return this.calls.slice(from).some((c) => c.name === 'ai_view');
    });
    await this.until(
      async () => (await shownViews(page)).includes(viewId),
      `view ${viewId} not shown`,
    );
  }
  // The answer in pieces, then its end.
  async stream(pieces) {
    for (const piece of pieces) await this.emit('ai-event', {kind: 'text', text: piece});
    await this.emit('ai-event', {kind: 'done', text: ''});
  }
}

// The ids of the views shown.
export const shownViews = (page) =>
  page.evaluate(() =>
    Array.from(document.querySelectorAll('.view'))
      .filter((v) => !v.hidden)
      .map((v) => v.id),
  );

export const TASKS = [
  ['fix', 'Sửa lỗi chính tả', false],
  ['polite', 'Viết lại lịch sự', false],
  ['shorter', 'Rút gọn nội dung', false],
  ['to-english', 'Dịch sang tiếng Anh', false],
  ['to-vietnamese', 'Dịch sang tiếng Việt', false],
  ['summary', 'Tóm tắt ý chính', false],
  ['reply', 'Trả lời tin nhắn', true],
  ['expand', 'Mở ý thành bài', true],
  ['feedback', 'Góp ý', true],
].map(([id, label, notes]) => ({id, label, notes}));

export function provider(id, over = {}) {
  const vendor = ['anthropic', 'openai', 'gemini'].includes(id);
  return {
    id,
    label: id === 'custom' ? 'Máy chủ tùy chỉnh' : id,
    key_tail: vendor ? 'abcd' : '',
    model: 'm',
    default_model: '',
    key_page: '',
    needs_key: vendor,
    has_model: id !== 'cloud',
    signed_in: id === 'cloud',
    base_url: id === 'custom' ? 'http://127.0.0.1:8080/v1' : '',
    server: id === 'custom' ? '127.0.0.1:8080' : '',
    ...over,
  };
}

// An ai_view reply: `chosen` the source, `over` laid over its entry.
export function view(chosen = 'custom', over = {}, consented = true) {
  return {
    provider: chosen,
    chosen,
    providers: ['cloud', 'anthropic', 'openai', 'gemini', 'custom'].map((id) =>
      provider(id, id === chosen ? over : {}),
    ),
    tasks: TASKS,
    consented,
    shortcut: 'Ctrl+Alt+A',
  };
}

// An ai-open payload for a menu opening on the text.
export const opening = (text, over = {}) => ({
  mode: 'menu',
  insertable: false,
  text,
  too_long: false,
  max_chars: 8000,
  direct: null,
  sensitive: [],
  ...over,
});
