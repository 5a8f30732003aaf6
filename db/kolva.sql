-- Schema kolva: configuration, session hand-over, IN-clause lists, user
-- restrictions and company permissions, error texts for the user.

create schema if not exists kolva;

-- Adds a named constraint once; lets every file be run again safely.
create or replace procedure kolva.ddl_constraint(p_tabela regclass, p_nome text, p_definicao text)
language plpgsql as $$
begin
    if not exists (select 1 from pg_constraint
                    where conrelid = p_tabela and conname = p_nome) then
        execute format('alter table %s add constraint %I %s', p_tabela, p_nome, p_definicao);
    end if;
end $$;

-- Start time of this backend. With pg_backend_pid() it names the session;
-- a pid alone may come back for a later connection. Security definer so the
-- answer is the same before and after SET ROLE.
create or replace function kolva.sessao_inicio()
returns timestamptz language sql stable security definer
set search_path = pg_catalog as $$
    select backend_start from pg_stat_get_activity(pg_backend_pid())
$$;

-- A text without accents, for searches that ignore them. unaccent() itself is
-- only stable (its dictionary could change); this wrapper names the dictionary
-- and is immutable, so indexes can be built on it (pg_trgm over
-- kolva.f_unaccent(lower(descricao))) and a searched value folds to a constant
-- when the statement is planned with it.
create or replace function kolva.f_unaccent(text)
returns text language sql immutable strict parallel safe as $$
    select public.unaccent('public.unaccent'::regdictionary, $1)
$$;

------------------------------------------------------------------------------
-- Configuration: one row, first row is the configuration.
create table if not exists kolva.config_kolva (
    id_config_kolva smallint not null default 1,
    constraint pk_config_kolva primary key (id_config_kolva),
    constraint ck_config_kolva_uma_linha check (id_config_kolva = 1)
);
alter table kolva.config_kolva
    add column if not exists versao_controle_estoque numeric(2) not null default 1,
    add column if not exists utiliza_wf_producao     numeric(1) not null default 0,
    add column if not exists data_alteracao          timestamp(0) without time zone default localtimestamp(0);

------------------------------------------------------------------------------
-- Session hand-over. The host writes, the module reads and deletes, on the
-- same connection; rows live in the base table tagged with the session and
-- the view shows each session its own rows only. A security barrier: a
-- condition of the caller's (a function of its own in the WHERE) runs only
-- on rows the view's own filter let through, never on another session's.
create table if not exists kolva.kolva_session_dados (
    id_kolva_session bigint generated always as identity,
    constraint pk_kolva_session_dados primary key (id_kolva_session)
);
alter table kolva.kolva_session_dados
    add column if not exists pid           integer not null default pg_backend_pid(),
    add column if not exists inicio_sessao timestamptz default kolva.sessao_inicio(),
    add column if not exists name          varchar(200) not null,
    add column if not exists c_value       varchar(4000),
    add column if not exists n_value       numeric;
create index if not exists ix_kolva_session_dados_pid on kolva.kolva_session_dados (pid, name);

create or replace view kolva.kolva_session with (security_barrier) as
    select s.name, s.c_value, s.n_value
      from kolva.kolva_session_dados s
     where s.pid = pg_backend_pid()
       and s.inicio_sessao is not distinct from kolva.sessao_inicio();

------------------------------------------------------------------------------
-- IN-clause lists (key 3: requisitions to print). Same session scoping, so
-- two stations printing at once never mix their lists.
create table if not exists kolva.clausula_in_dados (
    id_clausula_in bigint generated always as identity,
    constraint pk_clausula_in_dados primary key (id_clausula_in)
);
alter table kolva.clausula_in_dados
    add column if not exists pid           integer not null default pg_backend_pid(),
    add column if not exists inicio_sessao timestamptz default kolva.sessao_inicio(),
    add column if not exists chave         integer not null,
    add column if not exists numero        numeric,
    add column if not exists data          timestamp(0) without time zone,
    add column if not exists caracter      varchar(4000);
create index if not exists ix_clausula_in_dados_pid on kolva.clausula_in_dados (pid, chave);

-- The session's start is read once per statement (a sub-select), not once per row:
-- a list of 100k numbers is read or cleared in milliseconds instead of a second.
create or replace view kolva.clausula_in with (security_barrier) as
    select c.chave, c.numero, c.data, c.caracter
      from kolva.clausula_in_dados c
     where c.pid = pg_backend_pid()
       and c.inicio_sessao is not distinct from (select kolva.sessao_inicio());

-- A list of numbers for one key in one statement. An insert through the view takes
-- the session's start from the column default, evaluated once per row (about 10 µs
-- each: a second for 100k rows); here it is read once for the whole list.
create or replace function kolva.clausula_in_insere_numeros(p_chave integer, p_numeros numeric[])
returns bigint language sql security definer
set search_path = pg_catalog as $$
    with novas as (
        insert into kolva.clausula_in_dados (chave, numero, inicio_sessao)
        select p_chave, n.numero, (select kolva.sessao_inicio())
          from unnest(p_numeros) with ordinality as n(numero, ordem)
         order by n.ordem
        returning 1)
    select count(*) from novas
$$;

-- Rows left by connections that are gone (crash, killed client).
create or replace function kolva.limpa_sessoes_encerradas()
returns bigint language plpgsql security definer
set search_path = pg_catalog, public as $$
declare
    v_tabela text;
    v_qtd    bigint;
    v_total  bigint := 0;
begin
    foreach v_tabela in array array['kolva.kolva_session_dados',
                                    'kolva.clausula_in_dados',
                                    'kolva_fis.inconsistencia_contabilizacao_dados',
                                    'kolva_fis.inconsistencia_contabil_pendente']
    loop
        continue when to_regclass(v_tabela) is null;
        execute format('delete from %s d where not exists (select 1 from pg_stat_get_activity(d.pid) a'
                       ' where a.backend_start is not distinct from d.inicio_sessao)', v_tabela);
        get diagnostics v_qtd = row_count;
        v_total := v_total + v_qtd;
    end loop;
    return v_total;
end $$;

------------------------------------------------------------------------------
-- User restrictions (1 = forbidden) by database user.
create table if not exists kolva.usuario_restricao (
    username varchar(63) not null,
    constraint pk_usuario_restricao primary key (username)
);
alter table kolva.usuario_restricao
    add column if not exists no_insert numeric(1) not null default 0,
    add column if not exists no_update numeric(1) not null default 0,
    add column if not exists no_delete numeric(1) not null default 0;

-- Companies each database user may work with; codigo_empresa 0 = every company.
create table if not exists kolva.usuario_empresa (
    username       varchar(63) not null,
    codigo_empresa integer     not null,
    constraint pk_usuario_empresa primary key (username, codigo_empresa)
);

------------------------------------------------------------------------------
-- Session routines.
create or replace function kolva.set_nls_parameters()
returns void language plpgsql as $$
begin
    perform set_config('datestyle', 'ISO, DMY', false);
    perform set_config('intervalstyle', 'postgres', false);
    perform set_config('lc_numeric', 'C', false);
    perform set_config('extra_float_digits', '1', false);
    perform set_config('bytea_output', 'hex', false);
end $$;

create or replace function kolva.pkg_kolva_set_empresa(p_codigo_empresa numeric)
returns void language plpgsql as $$
begin
    perform set_config('kolva.empresa', coalesce(p_codigo_empresa::text, ''), false);
end $$;

create or replace function kolva.pkg_kolva_get_empresa()
returns numeric language sql stable as $$
    select nullif(current_setting('kolva.empresa', true), '')::numeric
$$;

create or replace function kolva.pkg_kolva_get_no_insert()
returns numeric language sql stable as $$
    select r.no_insert from kolva.usuario_restricao r where r.username = session_user::text
$$;

create or replace function kolva.pkg_kolva_get_no_update()
returns numeric language sql stable as $$
    select r.no_update from kolva.usuario_restricao r where r.username = session_user::text
$$;

create or replace function kolva.pkg_kolva_get_no_delete()
returns numeric language sql stable as $$
    select r.no_delete from kolva.usuario_restricao r where r.username = session_user::text
$$;

create or replace function kolva.permissao_empresa(p_codigo_empresa numeric)
returns numeric language sql stable as $$
    select case when exists (select 1 from kolva.usuario_empresa u
                              where u.username = session_user::text
                                and u.codigo_empresa in (p_codigo_empresa, 0))
                then 1 else 0 end::numeric
$$;

------------------------------------------------------------------------------
-- Error texts. Rules are tried by priority; the first whose pattern (a
-- case-insensitive regular expression) matches the raw text gives the
-- message. "\1" in a message is replaced by the pattern's first capture.
create table if not exists kolva.erro_mensagem_regra (
    id_erro_mensagem_regra integer not null,
    constraint pk_erro_mensagem_regra primary key (id_erro_mensagem_regra)
);
alter table kolva.erro_mensagem_regra
    add column if not exists prioridade integer      not null default 100,
    add column if not exists padrao     varchar(500) not null default '',
    add column if not exists mensagem   varchar(1000) not null default '',
    add column if not exists ativo      numeric(1)   not null default 1,
    add column if not exists observacao varchar(200);
create index if not exists ix_erro_mensagem_regra_prioridade on kolva.erro_mensagem_regra (prioridade, id_erro_mensagem_regra);

insert into kolva.erro_mensagem_regra (id_erro_mensagem_regra, prioridade, padrao, mensagem, observacao) values
 (1,  10, 'ux_requisicao_produto_item_lote',
          'Esta caixa já está em outra requisição.', 'caixa em dois itens'),
 (2,  20, 'KV001|requisicao_produto_fechada',
          'Requisição fechada: os itens não podem ser alterados.', 'gatilho de requisição fechada'),
 (3,  30, 'fk_requisicao_produto_item_requisicao.*(still referenced|ainda é referenciad)|(still referenced|ainda é referenciad).*fk_requisicao_produto_item_requisicao|(update or delete|atualização ou exclusão).*fk_requisicao_produto_item_requisicao',
          'Esta requisição possui itens e não pode ser excluída. Exclua os itens antes de excluir a requisição.', 'cabeçalho com itens'),
 (4,  31, 'fk_requisicao_produto_item_requisicao',
          'A requisição deste item não existe mais; ela pode ter sido excluída por outro usuário.', 'item sem cabeçalho'),
 (5,  32, 'ck_requisicao_produto_situacao',
          'Situação da requisição inválida: use A (aberta) ou F (fechada).', null),
 (6,  33, 'null value in column "sequencial_produto"|valor nulo na coluna "sequencial_produto"',
          'O produto do item deve ser informado.', null),
 (7,  34, 'KV002',
          'O registro foi alterado ou excluído por outra estação. Leia os dados novamente.', 'linha alterada ou excluída por outra estação'),
 (10, 60, 'SQLSTATE 40P01|deadlock',
          'Conflito com outro usuário ao gravar (deadlock). Tente novamente.', null),
 (11, 61, 'SQLSTATE 40001|could not serialize|não pôde serializar',
          'O registro foi alterado por outro usuário ao mesmo tempo. Tente novamente.', null),
 (12, 62, 'SQLSTATE 55P03|could not obtain lock|lock not available|não pôde obter bloqueio',
          'Registro em uso por outro usuário. Tente novamente em instantes.', null),
 (13, 63, 'SQLSTATE 57014|canceling statement|cancelando comando',
          'Operação cancelada: o tempo de espera se esgotou.', null),
 (14, 64, 'SQLSTATE 08|SQLSTATE 57P0|server closed the connection|terminating connection|no connection to the server|could not connect to server|connection to server|conexão com o servidor',
          'Falha de comunicação com o banco de dados. Verifique a rede e tente novamente.', null),
 (15, 65, 'SQLSTATE 42501|permission denied|permissão negada',
          'Usuário sem permissão para esta operação.', null),
 (16, 66, 'SQLSTATE 25P02|current transaction is aborted|transação atual foi interrompida',
          'A operação anterior falhou e a transação foi desfeita. Repita a operação.', null),
 (20, 100, 'SQLSTATE 23505|duplicate key|duplicar valor da chave|unique constraint',
          'Já existe um registro com esta chave.', null),
 (21, 101, '(still referenced|ainda é referenciad|update or delete on table|atualização ou exclusão em tabela)',
          'Este registro está em uso por outros registros e não pode ser excluído ou alterado.', null),
 (22, 102, 'SQLSTATE 23503|foreign key|chave estrangeira',
          'Registro relacionado não encontrado: verifique os códigos informados.', null),
 (23, 103, '(?:null value in column|valor nulo na coluna) "([^"]+)"',
          'Campo obrigatório não informado: \1.', null),
 (24, 104, 'SQLSTATE 23502|not-null|não-nul',
          'Campo obrigatório não informado.', null),
 (25, 105, '(?:check constraint|restrição de verificação) "([^"]+)"',
          'Valor inválido: a regra "\1" não foi atendida.', null),
 (26, 106, 'SQLSTATE 23514',
          'Valor inválido para o registro.', null),
 (27, 107, 'SQLSTATE 22001|value too long|valor é muito longo',
          'Texto maior que o tamanho permitido para o campo.', null),
 (28, 108, 'SQLSTATE 22007|SQLSTATE 22008|date/time field value out of range|invalid input syntax for type (date|timestamp)',
          'Data inválida.', null),
 (29, 109, 'SQLSTATE 22P02|SQLSTATE 22003|invalid input syntax|sintaxe de entrada é inválida|out of range|fora do intervalo',
          'Valor inválido: verifique os números e datas informados.', null),
 (30, 110, 'SQLSTATE 22012|division by zero|divisão por zero',
          'Divisão por zero.', null)
on conflict (id_erro_mensagem_regra) do nothing;

create or replace function kolva.pkg_erro_mensagem_erro(p_texto text)
returns text language plpgsql stable as $$
declare
    r      record;
    v_cap  text[];
    v_msg  text;
    v_arg  text;
begin
    if p_texto is null then
        return null;
    end if;
    for r in select e.padrao, e.mensagem
               from kolva.erro_mensagem_regra e
              where e.ativo = 1 and e.padrao <> ''
              order by e.prioridade, e.id_erro_mensagem_regra
    loop
        begin
            v_cap := regexp_match(p_texto, r.padrao, 'i');
        exception when invalid_regular_expression then
            continue;  -- a bad rule must not hide the error being shown
        end;
        if v_cap is not null then
            select c into v_arg from unnest(v_cap) c where c is not null limit 1;
            v_msg := replace(r.mensagem, '\1', coalesce(v_arg, ''));
            return v_msg;
        end if;
    end loop;
    return btrim(regexp_replace(p_texto, '^\s*(ERROR|ERRO|FATAL)\s*:\s*', '', 'i'));
end $$;
